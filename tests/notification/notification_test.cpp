// Notifications against the real dunst of the test session: what it received is read back with
// `dunstctl history` (after closing everything, since only closed notifications are listed).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/args.hpp"
#include "private_bus.hpp"
#include "shell/services/notification_sender.hpp"
#include "shell/services/services.hpp"

namespace {

using velmora::core::ArgumentError;
using velmora::core::Json;
using velmora::shell::notification::Notifier;
using velmora::testing::run_program;

struct Received {
  std::string app, summary, body;
  bool operator==(const Received&) const = default;
};

// Everything dunst has received so far.
std::vector<Received> dunst_received() {
  // This also closes what is on show, so a check of the active list has to come before it. The
  // history is then polled up to 50 times, 20 ms apart, and an empty result after about a second
  // means nothing was listed.
  run_program({"dunstctl", "close-all"});
  std::vector<Received> out;
  for (int i = 0; i < 50 && out.empty(); ++i) {
    // With exceptions turned off, output that is no JSON gives a discarded value, which is not an
    // object, so the loop simply tries again.
    Json history = Json::parse(run_program({"dunstctl", "history"}).out, nullptr, false);
    if (history.is_object())
      for (auto& n : history["data"][0]) out.push_back({n["appname"]["data"], n["summary"]["data"], n["body"]["data"]});
    if (out.empty()) g_usleep(20000);
  }
  return out;
}

// Searches the whole history, including what earlier tests sent, so each test needs a text of its
// own to prove anything.
bool received(const Received& r) {
  for (auto& x : dunst_received())
    if (x == r) return true;
  return false;
}

// Runs the main loop until `done` holds; false after a generous limit (a hang, not slowness).
template <class F>
bool spin_until(F done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    // FALSE keeps the iteration from blocking, so the limit is checked even when no event arrives;
    // the short sleep keeps the loop from using a full core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Keeps a service's reply for the test to read. An error counts as answered too, so a failed
// command ends the wait at once; a reply of bytes does not, and would run into the time limit.
struct Capture : velmora::core::Reply {
  bool answered = false;
  Json answer;
  std::string failure;
  void json(Json v) override {
    answer = std::move(v);
    answered = true;
  }
  void bytes(std::vector<std::uint8_t>) override {}
  void error(std::string t) override {
    failure = std::move(t);
    answered = true;
  }
};

TEST(Notifier, ANotificationReachesTheDaemonAsVelmora) {
  Notifier notifier;
  std::optional<std::uint32_t> id;
  // A starting text no real answer is expected to give: the wait ends when an id arrives or this
  // text changes, so a failure is seen without a separate flag.
  std::string why = "no answer";
  notifier.show({"Velmora", "This one looks different. Shiny?"}, [&](auto i, const std::string& w) {
    id = i;
    why = w;
  });
  ASSERT_TRUE(spin_until([&] { return id || why != "no answer"; }));
  ASSERT_TRUE(id) << why;
  EXPECT_GT(*id, 0u);
  EXPECT_TRUE(received({"Velmora", "Velmora", "This one looks different. Shiny?"}));
}

TEST(Notifier, AMissingDaemonIsAnErrorText) {
  velmora::testing::PrivateBus bus;
  GError* error = nullptr;
  // A private bus has no notification daemon of the session on it. The flags make GDBus
  // authenticate as a client and register with the bus, which it must do before it can call
  // anything there.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(connection) << error->message;
  {
    // The inner scope ends the notifier before the connection it was given is closed and released.
    Notifier notifier(connection);
    bool done = false;
    std::optional<std::uint32_t> id;
    std::string why;
    notifier.show({"Velmora", "nobody listens"}, [&](auto i, const std::string& w) {
      id = i;
      why = w;
      done = true;
    });
    ASSERT_TRUE(spin_until([&] { return done; }));
    EXPECT_FALSE(id);
    EXPECT_NE(why.find("org.freedesktop.Notifications"), std::string::npos) << why;
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

class NotificationService : public ::testing::Test {
 protected:
  // Runs one command to its end: handle must know the command, the main loop turns until the reply
  // is answered, and an error text fails the test. The reply is shared, so a service may hold it
  // beyond the handle call.
  Json call(const char* command, const Json& args = Json::object()) {
    auto reply = std::make_shared<Capture>();
    EXPECT_TRUE(service->handle(shell, command, args, reply)) << command;
    EXPECT_TRUE(spin_until([&] { return reply->answered; })) << command;
    EXPECT_EQ(reply->failure, "") << command;
    return reply->answer;
  }
  velmora::shell::Shell shell{velmora::shell::Options{}};
  std::unique_ptr<velmora::shell::Service> service = velmora::shell::services::notification();
};

TEST_F(NotificationService, PermissionIsAlwaysGranted) {
  EXPECT_EQ(call("is_permission_granted"), true);
  EXPECT_EQ(call("request_permission"), "granted");
  EXPECT_EQ(call("permission_state"), "granted");
}

TEST_F(NotificationService, NotifyBatchCancelAndTheActiveList) {
  Json id = call("notify", {{"options", {{"title", "Velmora"}, {"body", "From the service"}}}});
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_EQ(call("get_active"), Json::array({{{"id", id}, {"title", "Velmora"}, {"body", "From the service"}}}));
  call("cancel", {{"notifications", {id}}});
  // The entry may still be listed when cancel answers, so the list is polled until it is empty.
  EXPECT_TRUE(spin_until([&] { return call("get_active").empty(); })) << "the daemon closes it";
  call("batch", {{"notifications", {{{"title", "First of two"}}, {{"title", "Second of two"}, {"body", "b"}}}}});
  EXPECT_TRUE(received({"Velmora", "Velmora", "From the service"}));
  // The first entry of the batch had no body, and it arrives as an empty one. The cancelled
  // notification above is found as well, since closed ones stay in the history.
  EXPECT_TRUE(received({"Velmora", "First of two", ""}));
  EXPECT_TRUE(received({"Velmora", "Second of two", "b"}));
  EXPECT_EQ(call("get_pending"), Json::array());
}

TEST_F(NotificationService, BadArgumentsAreRefusedAndOtherCommandsAreNotFound) {
  auto reply = std::make_shared<Capture>();
  // Bad arguments throw out of handle itself and not through the reply: no options, no title, a
  // title that is a number, and a negative id. An unknown command instead makes handle return
  // false.
  EXPECT_THROW(service->handle(shell, "notify", Json::object(), reply), ArgumentError);
  EXPECT_THROW(service->handle(shell, "notify", {{"options", {{"body", "no title"}}}}, reply), ArgumentError);
  EXPECT_THROW(service->handle(shell, "notify", {{"options", {{"title", 3}}}}, reply), ArgumentError);
  EXPECT_THROW(service->handle(shell, "cancel", {{"notifications", {-1}}}, reply), ArgumentError);
  EXPECT_FALSE(service->handle(shell, "create_channel", {{"id", "x"}}, reply));
}

// The page's own `Notification`, through WebKit, from the app's origin and from another one.
class NotificationPage : public NotificationService {
 protected:
  void SetUp() override {
    gtk_init(nullptr, nullptr);
    context = webkit_web_context_new();
    // Two schemes give two origins. Both serve the same pages and are registered as secure alike,
    // so the origin is the only difference the permission can depend on.
    for (const char* scheme : {"velmora-app", "elsewhere"}) {
      webkit_web_context_register_uri_scheme(
          context, scheme,
          [](WebKitURISchemeRequest* request, gpointer) {
            // framed.html holds a frame of another origin that tries to notify and tells its
            // parent how that went.
            std::string path = webkit_uri_scheme_request_get_path(request);
            const char* page =
                path == "/framed.html"
                    ? "<script>window.msgs=[];addEventListener('message', e => msgs.push(e.data));</script>"
                      "<iframe src='elsewhere://site/frame.html'></iframe>"
                : path == "/frame.html"
                    ? "<script>Notification.requestPermission().then(p => { new Notification('From a frame');"
                      " parent.postMessage(p + ' ' + Notification.permission, '*'); });</script>"
                    : "<!doctype html><title>t</title><p>page</p>";
            // The stream owns the copy of the page and frees it with g_free, so the text lives as
            // long as WebKit reads it.
            GInputStream* s =
                g_memory_input_stream_new_from_data(g_strdup(page), static_cast<gssize>(strlen(page)), g_free);
            webkit_uri_scheme_request_finish(request, s, static_cast<gint64>(strlen(page)), "text/html");
            g_object_unref(s);
          },
          nullptr, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
    }
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // An offscreen window lets the view be realized without showing anything on the display.
    window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    // Attached before the first load, so the service is in place when a page asks for its
    // permission.
    service->attach(shell, view);
  }
  void TearDown() override {
    // Destroying the window also lets go of the view inside it; the context is the fixture's own
    // reference and goes last.
    gtk_widget_destroy(window);
    g_object_unref(context);
  }
  void load(const char* uri) {
    bool loaded = false;
    gulong h = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                  // WebKit reports FINISHED after a failed load as well, so this
                                  // only says that loading is over.
                                  if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                }),
                                &loaded);
    webkit_web_view_load_uri(view, uri);
    ASSERT_TRUE(spin_until([&] { return loaded; })) << uri;
    // The handler writes to a local variable, so it is disconnected before that variable goes.
    g_signal_handler_disconnect(view, h);
  }
  // The string an async function body gives in the page.
  std::string run(const char* body) {
    struct Out {
      bool done = false;
      std::string text;
    } out;
    // The length -1 means the body ends at its NUL, and without a world name it runs in the page's
    // own world, where variables such as `msgs` are visible.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer d) {
          auto* o = static_cast<Out*>(d);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
          if (value) {
            gchar* s = jsc_value_to_string(value);
            o->text = s;
            g_free(s);
            g_object_unref(value);
          } else {
            // A script that throws gives a text starting with "error: ", so a comparison in a test
            // shows the reason.
            o->text = std::string("error: ") + error->message;
            g_error_free(error);
          }
          o->done = true;
        },
        &out);
    EXPECT_TRUE(spin_until([&] { return out.done; }));
    return out.text;
  }
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

TEST_F(NotificationPage, TheAppsPageMayNotifyWithTheStandardInterface) {
  load("velmora-app://app/index.html");
  EXPECT_EQ(run("return Notification.permission"), "granted");
  EXPECT_EQ(run("return await Notification.requestPermission()"), "granted");
  EXPECT_EQ(run("new Notification('Velmora', {body: 'From the page'}); return 'sent'"), "sent");
  // The script returns before the notification is sent, so the active list is polled first. The
  // history check has to follow, because it closes everything.
  EXPECT_TRUE(spin_until([&] { return call("get_active").size() == 1; })) << "the notification never went out";
  EXPECT_TRUE(received({"Velmora", "Velmora", "From the page"}));
}

TEST_F(NotificationPage, AnotherOriginMayNotNeitherAsThePageNorInAFrame) {
  load("elsewhere://site/index.html");
  EXPECT_NE(run("return Notification.permission"), "granted");
  EXPECT_EQ(run("return await Notification.requestPermission()"), "denied");
  // The result is not compared; what counts is that the active list is still empty at the end of
  // the test.
  run("new Notification('Not from Velmora'); return 'tried'");

  load("velmora-app://app/framed.html");
  // Values come back as text, so an empty array gives "0" until the frame has posted its message.
  EXPECT_TRUE(spin_until([&] { return run("return msgs.length") != "0"; }));
  // The first word is what requestPermission resolved to in the frame, the second what
  // Notification.permission says there afterwards.
  EXPECT_EQ(run("return msgs.join()"), "denied denied");
  // Gives a notification that got through by mistake some turns of the main loop to appear before
  // the list is checked.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(call("get_active"), Json::array());
}

}  // namespace
