// The page extension: loaded by WebKit into the app's web process, it gives the app's own page
// one function that carries every command call to the shell as a user message and resolves with the
// answer; a frame becomes a real ArrayBuffer, copied once out of the shared memory the shell
// lent for it (into a buffer the page gives back for it, when it gives one). Only the main frame gets the function, and
// only while it shows the app's origin: the overlay preview and any other frame or page never see it. The shell's
// events for the listeners made this way come back as messages handed to that same main frame's page.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/handles.hpp"
#include "shell/extension/page_parts.hpp"
#include "shell/extension/protocol.hpp"

namespace pe = velmora::shell::page_extension;
namespace core = velmora::core;
using core::GObjectPtr;
using pe::WeakRef;

namespace {

// The app page's origin followed by "/", from the shell's initialisation data.
std::string app_prefix;

}  // namespace

bool pe::shows_app_page(const char* uri) {
  return !app_prefix.empty() && uri && std::strncmp(uri, app_prefix.c_str(), app_prefix.size()) == 0;
}

namespace {

using pe::shows_app_page;

// The page's script context of its main frame while that shows the app's page, kept on the page
// for the shell's events.
constexpr const char* app_context_key = "velmora-app-context";

// The shell's frame slots this process has mapped (for its whole life: the shell reuses them),
// and the slots whose frames the page has taken, given back with the next call.
struct Mapping {
  const std::uint8_t* memory;
  std::size_t size;
};
std::map<std::uint32_t, Mapping> slots;
std::vector<std::uint32_t> taken_slots;

// The memory of a slot the shell named, mapped read-only on first sight from the reply's file
// descriptor; null when that fails or `size` does not fit it.
const std::uint8_t* slot_memory(std::uint32_t id, std::uint64_t size, WebKitUserMessage* reply) {
  auto found = slots.find(id);
  if (found == slots.end()) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    const int fd = fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    if (fd < 0) return nullptr;
    struct stat st {};
    void* memory = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
      memory = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);  // the mapping keeps the memory
    if (memory == MAP_FAILED) return nullptr;
    found = slots.emplace(id, Mapping{static_cast<const std::uint8_t*>(memory), static_cast<std::size_t>(st.st_size)})
                .first;
  }
  return size <= found->second.size ? found->second.memory : nullptr;
}

// JavaScriptCore's own memory holding a copy of the bytes (the web process may not give
// JavaScript memory of its own), as a new reference: a Uint8Array over the start of `into` when
// the page gave that ArrayBuffer for the answer and it is large enough, else a new ArrayBuffer.
// A new buffer is zeroed before the copy, and a large one is fresh memory each time: filling a
// buffer the page is done with costs a frame a fraction of that.
JSCValue* array_buffer(JSCContext* context, const void* data, std::size_t size, JSCValue* into) {
  if (into && jsc_value_is_array_buffer(into) && jsc_value_array_buffer_get_size(into) >= size) {
    if (size > 0) std::memcpy(jsc_value_array_buffer_get_data(into, nullptr), data, size);
    return jsc_value_new_typed_array_with_buffer(into, JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(size));
  }
  GObjectPtr<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array.get(), nullptr), data, size);
  return jsc_value_typed_array_get_buffer(array.get());
}

// The answer as the page gets it (a new reference): the bytes (from a frame slot, which is then
// given back, or from the message; see array_buffer), parsed JSON, or null when it is none of
// these.
JSCValue* page_value(JSCContext* context, WebKitUserMessage* reply, JSCValue* into) {
  const char* kind = webkit_user_message_get_name(reply);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (!parameters) return nullptr;
  if (std::strcmp(kind, pe::shared_reply) == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE(pe::shared_type))) {
    guint32 id = 0;
    guint64 size = 0;
    g_variant_get(parameters, "(ut)", &id, &size);
    const std::uint8_t* memory = slot_memory(id, size, reply);
    JSCValue* buffer = memory ? array_buffer(context, memory, size, into) : nullptr;
    taken_slots.push_back(id);
    return buffer;
  }
  if (std::strcmp(kind, pe::bytes_reply) == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(parameters, &size, 1);
    return array_buffer(context, data, size, into);
  }
  if (std::strcmp(kind, pe::json_reply) == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    return jsc_value_new_from_json(context, g_variant_get_string(parameters, nullptr));
  return nullptr;
}

void call_with(JSCValue* function, JSCValue* value) {
  GObjectPtr<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void reject_with(JSCValue* reject, const char* text) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(reject), text));
  call_with(reject, value.get());
}

// One call in flight: the promise's two functions, and the buffer the page gave for the answer.
struct Pending {
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;
  GObjectPtr<JSCValue> into;
  Pending(JSCValue* resolve_fn, JSCValue* reject_fn, JSCValue* into_buffer)
      : resolve(core::take_ref(resolve_fn)),
        reject(core::take_ref(reject_fn)),
        into(into_buffer ? core::take_ref(into_buffer) : nullptr) {}
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  const core::GErrorPtr failed(error);
  if (!reply) {
    const std::string text =
        std::string("The app's shell could not be reached (") + (failed ? failed->message : "no answer") + ").";
    reject_with(pending->reject.get(), text.c_str());
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply.get());
  if (std::strcmp(webkit_user_message_get_name(reply.get()), pe::error_reply) == 0) {
    const bool text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING);
    reject_with(pending->reject.get(), text ? g_variant_get_string(parameters, nullptr) : "The app's shell failed.");
    return;
  }
  GObjectPtr<JSCValue> value(
      page_value(jsc_value_get_context(pending->resolve.get()), reply.get(), pending->into.get()));
  if (value)
    call_with(pending->resolve.get(), value.get());
  else
    reject_with(pending->reject.get(), "The app's shell answered in a form the page does not know.");
}

// What the page asked for, until the promise's executor sends it.
struct Request {
  WeakRef page;
  std::string command, args;
  GObjectPtr<JSCValue> into;  // an ArrayBuffer for the answer's bytes, when the page gave one
  std::string bytes_name;     // the argument that holds `bytes` ("" for none)
  std::vector<std::uint8_t> bytes;
  std::string refusal;  // set when the call is not sent
  explicit Request(gpointer page_object) : page(page_object) {}
};

// The call's message, giving back the slots the page has taken since the last one.
WebKitUserMessage* call_message(const Request& request) {
  GVariant* given_back =
      g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, taken_slots.data(), taken_slots.size(), sizeof(std::uint32_t));
  taken_slots.clear();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, request.bytes.data(), request.bytes.size(), 1);
  return webkit_user_message_new(pe::call_message,
                                 g_variant_new("(ss@aus@ay)", request.command.c_str(), request.args.c_str(), given_back,
                                               request.bytes_name.c_str(), bytes));
}

// A copy of the bytes of a typed array or an ArrayBuffer; false for any other value.
bool copy_bytes(JSCValue* value, std::vector<std::uint8_t>& out) {
  gsize size = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    data = jsc_value_typed_array_get_data(value, nullptr);
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
  } else {
    return false;
  }
  const auto* first = static_cast<const std::uint8_t*>(data);
  out.assign(first, first + (data ? size : 0));
  return true;
}

// The promise's executor (run at once, while the promise is made): sends the call, or rejects it.
void run_request(GPtrArray* args, gpointer data) {
  auto* request = static_cast<Request*>(data);
  if (args->len < 2) return;
  auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  GObjectPtr<WebKitWebPage> page(request->page.get());
  if (request->refusal.empty() && !(page.get() && shows_app_page(webkit_web_page_get_uri(page.get()))))
    request->refusal = "calls are answered only for the app's own page";
  if (!request->refusal.empty()) {
    reject_with(reject, request->refusal.c_str());
    return;
  }
  webkit_web_page_send_message_to_view(page.get(), call_message(*request), nullptr, on_reply,
                                       new Pending(resolve, reject, request->into.get()));
}

std::string text_of(JSCValue* value) {
  std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
  return text ? text.get() : "";
}

// window.__VELMORA_NATIVE__(command, argsJson[, into[, bytesName, bytes]]): a promise of the
// answer (a new reference). `into`, an ArrayBuffer the page no longer reads (or undefined), may
// take the answer's bytes; `bytes` is the argument named `bytesName`, sent as it is.
JSCValue* call_shell(GPtrArray* args, gpointer page_ref) {
  JSCContext* context = jsc_context_get_current();
  GObjectPtr<WebKitWebPage> page(static_cast<WeakRef*>(page_ref)->get());
  auto* request = new Request(page.get());
  auto* command = args->len > 0 ? static_cast<JSCValue*>(g_ptr_array_index(args, 0)) : nullptr;
  auto* arguments = args->len > 1 ? static_cast<JSCValue*>(g_ptr_array_index(args, 1)) : nullptr;
  if (!command || !arguments || !jsc_value_is_string(command) || !jsc_value_is_string(arguments)) {
    request->refusal = "the call needs a command name and its arguments as JSON";
  } else {
    request->command = text_of(command);
    request->args = text_of(arguments);
    auto* into = args->len > 2 ? static_cast<JSCValue*>(g_ptr_array_index(args, 2)) : nullptr;
    if (into && jsc_value_is_array_buffer(into)) request->into = core::take_ref(into);
    auto* bytes_name = args->len > 3 ? static_cast<JSCValue*>(g_ptr_array_index(args, 3)) : nullptr;
    if (bytes_name && jsc_value_is_string(bytes_name)) {
      request->bytes_name = text_of(bytes_name);
      auto* bytes = args->len > 4 ? static_cast<JSCValue*>(g_ptr_array_index(args, 4)) : nullptr;
      if (request->bytes_name.empty() || !bytes || !copy_bytes(bytes, request->bytes))
        request->refusal = "the call's bytes must be a typed array or an ArrayBuffer, with the argument's name";
    }
  }
  GObjectPtr<JSCValue> executor(jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(run_request), request, [](gpointer r) { delete static_cast<Request*>(r); },
      G_TYPE_NONE));
  GObjectPtr<JSCValue> promise_class(jsc_context_get_value(context, "Promise"));
  return jsc_value_constructor_call(promise_class.get(), JSC_TYPE_VALUE, executor.get(), G_TYPE_NONE);
}

// One of the shell's events: handed straight to the page's window.__VELMORA_EVENT__(name,
// payload[, id]), the function looked up afresh each time (the page may replace it). Nothing
// reaches a page that no longer shows the app, nor any frame but the main one. Answers whether it
// was handed on, and what the page's function answered (a new reference, or null).
bool deliver_event(WebKitWebPage* page, const char* event, const char* payload_json, const char* id = nullptr,
                   JSCValue** answer = nullptr) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), app_context_key));
  if (!context || !shows_app_page(webkit_web_page_get_uri(page))) return false;
  GObjectPtr<JSCValue> deliver(jsc_context_get_value(context, pe::page_event_function));
  if (!jsc_value_is_function(deliver.get())) return false;
  GObjectPtr<JSCValue> name(jsc_value_new_string(context, event));
  GObjectPtr<JSCValue> payload(std::strcmp(payload_json, "null") == 0 ? jsc_value_new_null(context)
                                                                      : jsc_value_new_from_json(context, payload_json));
  if (!payload) payload.reset(jsc_value_new_null(context));
  GObjectPtr<JSCValue> result(id ? jsc_value_function_call(deliver.get(), JSC_TYPE_VALUE, name.get(), JSC_TYPE_VALUE,
                                                           payload.get(), G_TYPE_STRING, id, G_TYPE_NONE)
                                 : jsc_value_function_call(deliver.get(), JSC_TYPE_VALUE, name.get(), JSC_TYPE_VALUE,
                                                           payload.get(), G_TYPE_NONE));
  // A listener that threw has been reported by the page; the next event starts clean.
  jsc_context_clear_exception(context);
  if (answer) *answer = result.release();
  return true;
}

// The reply to a confirmed event, sent once: by whichever of the page's promise's two outcomes
// comes first.
struct EventReply {
  GObjectPtr<WebKitUserMessage> message;
  bool sent = false;
  void send(const char* kind) {
    if (sent) return;
    sent = true;
    webkit_user_message_send_reply(message.get(), webkit_user_message_new(kind, nullptr));
  }
};
using SharedReply = std::shared_ptr<EventReply>;

void reply_settled(GPtrArray*, gpointer reply) { (*static_cast<SharedReply*>(reply))->send(pe::event_handed); }

// Whether the value is a promise (or any object with a `then` to call).
bool is_thenable(JSCValue* value) {
  if (!value || !jsc_value_is_object(value)) return false;
  GObjectPtr<JSCValue> then(jsc_value_object_get_property(value, "then"));
  return then && jsc_value_is_function(then.get());
}

// Replies once the page's answer settles, whichever way; at once when it is no promise. A page
// whose process ends first sends nothing, which the shell reads as the event not dealt with.
void reply_when_settled(WebKitUserMessage* message, JSCValue* answer) {
  auto reply = std::make_shared<EventReply>();
  reply->message = core::take_ref(message);
  if (!is_thenable(answer)) {
    reply->send(pe::event_handed);
    return;
  }
  JSCContext* context = jsc_value_get_context(answer);
  auto settled = [&] {
    return jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(reply_settled), new SharedReply(reply),
        [](gpointer r) { delete static_cast<SharedReply*>(r); }, G_TYPE_NONE);
  };
  GObjectPtr<JSCValue> fulfilled(settled());
  GObjectPtr<JSCValue> rejected(settled());
  GObjectPtr<JSCValue> chained(jsc_value_object_invoke_method(answer, "then", JSC_TYPE_VALUE, fulfilled.get(),
                                                              JSC_TYPE_VALUE, rejected.get(), G_TYPE_NONE));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    reply->send(pe::event_handed);
  }
}

gboolean on_shell_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool confirmed = std::strcmp(name, pe::confirmed_event_message) == 0;
  if (!confirmed && std::strcmp(name, pe::event_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!confirmed) {
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(pe::event_type))) {
      const char *event = nullptr, *payload_json = nullptr;
      g_variant_get(parameters, "(&s&s)", &event, &payload_json);
      deliver_event(page, event, payload_json);
    }
    return TRUE;
  }
  JSCValue* answer = nullptr;
  bool handed = false;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(pe::confirmed_event_type))) {
    const char *event = nullptr, *payload_json = nullptr, *id = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &event, &payload_json, &id);
    handed = deliver_event(page, event, payload_json, id, &answer);
  }
  const GObjectPtr<JSCValue> owned(answer);
  if (handed)
    reply_when_settled(message, owned.get());
  else
    webkit_user_message_send_reply(message, webkit_user_message_new(pe::event_missed, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_shell_message), nullptr);
}

// The clock's doorbell (doorbell.hpp): asked for once per process, by the first page that shows
// the app; every ring is one clock for that page, however many rings it found.
bool doorbell_asked = false;

gboolean on_ring(gint fd, GIOCondition condition, gpointer page_ref) {
  std::uint64_t rings = 0;
  const bool rung = read(fd, &rings, sizeof rings) == sizeof rings;
  if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) return G_SOURCE_REMOVE;
  GObjectPtr<WebKitWebPage> page(static_cast<WeakRef*>(page_ref)->get());
  if (rung && page.get()) deliver_event(page.get(), pe::doorbell_event, "null");
  return G_SOURCE_CONTINUE;
}

void on_doorbell(GObject* source, GAsyncResult* result, gpointer page_ref) {
  std::unique_ptr<WeakRef> page(static_cast<WeakRef*>(page_ref));
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  // Without it the clock keeps coming as messages.
  if (!reply.get() || std::strcmp(webkit_user_message_get_name(reply.get()), pe::doorbell_reply) != 0) return;
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
  const int fd = fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return;
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_ring, page.release(),
                     [](gpointer p) { delete static_cast<WeakRef*>(p); });
}

void ask_for_doorbell(WebKitWebPage* page) {
  if (doorbell_asked) return;
  doorbell_asked = true;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(pe::doorbell_message, nullptr), nullptr,
                                       on_doorbell, new WeakRef(page));
}

void define_page_function(JSCContext* context, WebKitWebPage* page, const char* name, GCallback body) {
  // The function holds the page weakly: a call after the page has gone is refused.
  GObjectPtr<JSCValue> function(jsc_value_new_function_variadic(
      context, name, body, new WeakRef(page), [](gpointer r) { delete static_cast<WeakRef*>(r); }, JSC_TYPE_VALUE));
  // Neither writable nor configurable: the page cannot swap it for another.
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context));
  jsc_value_object_define_property_data(global.get(), name, JSC_VALUE_PROPERTY_ENUMERABLE, function.get());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  pe::cancel_wake();  // a wake asked for by the page before is not for this one
  if (!shows_app_page(webkit_frame_get_uri(frame))) {
    g_object_set_data(G_OBJECT(page), app_context_key, nullptr);
    return;
  }
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  g_object_set_data_full(G_OBJECT(page), app_context_key, g_object_ref(context.get()), g_object_unref);
  ask_for_doorbell(page);
  pe::ask_for_changes(page);
  pe::watch_clock_jumps();
  define_page_function(context.get(), page, pe::page_function, G_CALLBACK(call_shell));
  define_page_function(context.get(), page, pe::page_wake_function, G_CALLBACK(pe::wake_page));
  define_page_function(context.get(), page, pe::page_unchanged_function, G_CALLBACK(pe::page_unchanged));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(pe::init_type))) return;
  const char* origin = g_variant_get_string(data, nullptr);
  if (!origin || !*origin) return;
  app_prefix = std::string(origin) + "/";
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
