// How a frame (a 320 × 180 Frame: 230,408 bytes) can reach a page in WebKitGTK, each way timed
// in the page in one run: the custom-scheme fetch that answers every other command (the shell's
// own scheme_response code, cross-origin and with the same headers; WebKit reads its body
// 8 KiB at a time), a script-message reply carrying the bytes as an ArrayBuffer, a Uint8Array or
// base64 text, and the page extension's user message (the app's own extension, answered through
// a frame slot as the shell answers it). Prints one JSON object of results. Needs an X display; run
// by tests/e2e/bench_shell.py, or by hand:
//
//   tests/headless build/tests/bench/velmora_bridge_bench [calls]
//
// With "--capture <target id> <calls>" it is the floor of a frame instead: the same 320-wide
// capture the shell makes, with nothing sent anywhere; it prints the processor and wall-clock
// milliseconds per frame as JSON.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_grab.hpp"
#include "shell/extension/frame_slots.hpp"
#include "shell/extension/protocol.hpp"
#include "shell/scheme_response.hpp"

namespace {

// The page gets this size through the format string and throws on an answer of another length, so
// a way that loses or pads bytes is reported as an error, not as a time.
constexpr std::size_t kFrameBytes = 8 + 320 * 180 * 4;

// Fills the frame with a repeating pattern: the product is cut to one byte, so index 37 gives 259
// and stores 3. Each way builds a new frame per call, so this cost is part of all their times.
std::vector<std::uint8_t> frame() {
  std::vector<std::uint8_t> f(kFrameBytes);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

// This is a printf format: main fills in the frame size and the call count, so a literal percent
// sign added to the page must be doubled. A sample is the mean of its batch, so max is the slowest
// batch, not the slowest single call. With 20 calls, p50 is the sorted sample at index 10; the
// Uint8Array reply makes 20 calls, the other ways 200. Each way has its own catch, so one that
// fails leaves an error in the results and the rest still run.
const char* kPage = R"html(<!doctype html><meta charset="utf-8"><script>
const expected = %zu, calls = %d;
// performance.now() is coarse here: each sample is a batch of calls.
async function time(batch, call) {
  const out = [];
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    for (let j = 0; j < batch; j++) {
      const bytes = await call();
      if (bytes.byteLength !== expected) throw new Error('got ' + bytes.byteLength + ' bytes');
    }
    out.push((performance.now() - t) / batch);
  }
  out.sort((a, b) => a - b);
  return {p50: out[Math.floor(out.length / 2)], max: out[out.length - 1]};
}
const reply = (kind) => window.webkit.messageHandlers.frame.postMessage(kind);
const ways = {
  'custom-scheme fetch': async () => {
    const r = await fetch('ipc://localhost/capture_frame', {method: 'POST',
      headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: '{}', cache: 'no-store'});
    return new Uint8Array(await r.arrayBuffer());
  },
  'reply body: ArrayBuffer': async () => {
    const v = await reply('buffer');
    if (!(v instanceof ArrayBuffer)) throw new Error('arrives as ' + JSON.stringify(v).slice(0, 40));
    return new Uint8Array(v);
  },
  'reply body: base64 text, decoded': async () => {
    const text = await reply('base64');
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  },
  'page extension: ArrayBuffer': async () => {
    const v = await window.__VELMORA_NATIVE__('capture_frame', '{}');
    if (!(v instanceof ArrayBuffer)) throw new Error('arrives as ' + Object.prototype.toString.call(v));
    return new Uint8Array(v);
  },
  'reply body: Uint8Array': async () => {
    const v = await reply('typed');
    if (!(v instanceof Uint8Array)) throw new Error('arrives as ' + Object.prototype.toString.call(v));
    return v;
  },
};
(async () => {
  const results = {};
  for (const [name, call] of Object.entries(ways)) {
    try { results[name] = await time(name.includes('Uint8Array') ? 1 : 10, call); }
    catch (e) { results[name] = {error: String(e)}; }
  }
  window.webkit.messageHandlers.done.postMessage(JSON.stringify(results));
})();
</script>)html";

void on_ipc(WebKitURISchemeRequest* request, gpointer) {
  velmora::shell::finish_scheme_request(
      request, 200, "application/octet-stream", velmora::shell::take_bytes(frame()),
      {{"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", "velmora-bench://app"}});
}

// The pointer is to main's local string, which stays alive because main does not return until the
// GTK loop ends.
void on_page(WebKitURISchemeRequest* request, gpointer page) {
  velmora::shell::finish_scheme_request(request, 200, "text/html", *static_cast<std::string*>(page), {});
}

// Answers the page's reply() calls; a kind other than "buffer" or "typed" gets base64 text.
// Returning TRUE tells WebKit that the reply is handled here.
gboolean on_frame(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* context = jsc_value_get_context(value);
  char* kind = jsc_value_to_string(value);
  const std::string what = kind;
  g_free(kind);
  // On the heap because the ArrayBuffer case wraps this memory without copying it, and the buffer
  // can outlive this call.
  auto* bytes = new std::vector<std::uint8_t>(frame());
  JSCValue* answer = nullptr;
  if (what == "buffer") {
    answer = jsc_value_new_array_buffer(
        context, bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
        bytes);
    // The ArrayBuffer now owns the vector and its callback frees it; cleared so that the delete
    // below does nothing in this case.
    bytes = nullptr;
  } else if (what == "typed") {
    // A typed array allocates its own storage, so the bytes are copied in and the vector is still
    // ours to delete.
    answer = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes->size());
    gsize length = 0;
    std::copy(bytes->begin(), bytes->end(),
              static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(answer, &length)));
  } else {
    gchar* text = g_base64_encode(bytes->data(), bytes->size());
    answer = jsc_value_new_string(context, text);
    g_free(text);
  }
  delete bytes;
  // The reply does not take over our reference to the answer, so it is released afterwards.
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The page extension's call, answered as the shell answers it: the bytes in a frame slot.
gboolean on_extension_call(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  namespace pe = velmora::shell::page_extension;
  auto* slots = static_cast<pe::FrameSlots*>(data);
  // FALSE leaves other messages to WebKit's default handling.
  if (std::strcmp(webkit_user_message_get_name(message), pe::call_message) != 0) return FALSE;
  // The third parameter holds the ids of the slots being returned. They go back before a slot is
  // lent, so one returned with this call can serve it. The ids point into the variant's own
  // memory, so it is released only after the loop.
  GVariant* given_back = g_variant_get_child_value(webkit_user_message_get_parameters(message), 2);
  gsize count = 0;
  const auto* ids = static_cast<const guint32*>(g_variant_get_fixed_array(given_back, &count, sizeof(guint32)));
  for (gsize i = 0; i < count; ++i) slots->give_back(ids[i]);
  g_variant_unref(given_back);
  const auto lent = slots->lend(frame());
  // With no slot to lend, an error is sent in reply, so the call does not go unanswered.
  if (!lent) {
    webkit_user_message_send_reply(message, webkit_user_message_new(pe::error_reply, g_variant_new_string("no slot")));
    return TRUE;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  // Appending duplicates the descriptor, so the list can be released below while the slot keeps
  // its own.
  g_unix_fd_list_append(fds, lent->fd, nullptr);
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(pe::shared_reply,
                                                    g_variant_new("(ut)", lent->id, guint64(lent->size)), fds));
  g_object_unref(fds);
  return TRUE;
}

// User plus system time of this process, all threads together; the X server's share of a grab is
// not in it. For example, 1 s and 250,000 µs in total give 1250 ms.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
  const auto micros = static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return seconds * 1e3 + micros / 1e3;
}

// The floor of one frame: a bare grab of the same screen (bare_grab.hpp), sent nowhere. The
// target names the display; the headless session has one, the whole screen.
int capture_floor(const std::string& /*target*/, int calls) {
  // Without a display the exit status is 1 and no JSON is printed.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  velmora::bench::BareGrab grab(display, DefaultRootWindow(display), 320);
  // One grab before the clocks start keeps first-use costs out of the figures.
  grab.grab();
  std::vector<double> wall;
  const double before = cpu_ms();
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    grab.grab();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // The processor time spans the whole loop, including the clock reads, and is shared out over the
  // calls. main passes at least 1, which keeps this division and the median lookup below valid.
  const double cpu = (cpu_ms() - before) / calls;
  std::sort(wall.begin(), wall.end());
  std::printf("{\"cpu_ms\": %.3f, \"p50_ms\": %.3f}\n", cpu, wall[wall.size() / 2]);
  return 0;
}

// The text is already JSON, made by the page, and is printed as it comes. Quitting the loop lets
// main return 0.
void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--capture") == 0)
    return capture_floor(argv[2], std::max(1, std::atoi(argv[3])));
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
  gtk_init(&argc, &argv);
  // The first snprintf only measures, and its result leaves out the terminator. The second is
  // given one byte more, so its terminator lands on the string's own.
  std::string page(std::snprintf(nullptr, 0, kPage, kFrameBytes, calls), '\0');
  std::snprintf(page.data(), page.size() + 1, kPage, kFrameBytes, calls);

  WebKitWebContext* context = webkit_web_context_new();
  // The extension's directory and start-up data must be set before the context loads anything, as
  // they are used when the web process starts.
  webkit_web_context_set_web_extensions_directory(context, VELMORA_PAGE_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string("velmora-bench://app"));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page and the frame are on different schemes: both count as secure, so the fetch is not
  // blocked as mixed content, and both accept cross-origin requests.
  for (const char* scheme : {"velmora-bench", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "velmora-bench", on_page, &page, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name must match both messageHandlers.frame in the page and the signal's detail below.
  // Registered with reply, postMessage returns a promise that the page can await; "done" needs
  // none.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "frame", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::frame", G_CALLBACK(on_frame), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  velmora::shell::page_extension::FrameSlots slots;
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_extension_call), &slots);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Loading comes last, when the schemes, message handlers and slots that the page's script relies
  // on are in place.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "velmora-bench://app/index.html");
  // If the page never posts "done", this ends the run after ten minutes with status 1, so a
  // calling script does not hang.
  g_timeout_add_seconds(
      600,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "the page did not finish\n");
        std::exit(1);
      },
      nullptr);
  gtk_main();
  return 0;
}
