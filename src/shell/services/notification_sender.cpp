/*
 * Sends notifications to the desktop's daemon over D-Bus and remembers which of them are on
 * display. show goes through with_bus, which connects when first needed and queues requests
 * meanwhile; the daemon's reply puts the new id in shown, and its NotificationClosed signal takes
 * it out. The State is shared with calls in flight, so their replies have somewhere to go even
 * after the Notifier is destroyed.
 */
#include "shell/services/notification_sender.hpp"

#include <vector>

#include "core/handles.hpp"

namespace velmora::shell::notification {

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
// In milliseconds, so ten seconds; a Notify call that runs past it is reported to its caller as
// failed.
constexpr int call_timeout_ms = 10000;

// Takes ownership of the error. The D-Bus error name GLib puts in front of the message is
// stripped, and a null error or empty message leaves the general sentence.
std::string take_message(GError* error) {
  const core::GErrorPtr owned(error);
  std::string text = "the notification daemon did not answer";
  if (error) {
    g_dbus_error_strip_remote_error(error);
    if (error->message && *error->message) text = error->message;
  }
  return text;
}

}  // namespace

// Lives as long as the Notifier or its last call in flight, whichever is later.
struct Notifier::State {
  // Cleared by the Notifier's destructor; signal handling checks it before using the callbacks.
  Notifier* owner = nullptr;
  core::GObjectPtr<GDBusConnection> bus;  // once known
  bool connecting = false;
  // Requests made before the bus is known, run in order once the connection attempt ends, whether
  // it worked or not.
  std::vector<std::function<void(GDBusConnection*, const std::string&)>> waiting;
  guint closed_sub = 0, action_sub = 0;
  // Keyed by the id the daemon gave.
  std::map<std::uint32_t, Content> shown;

  ~State() {
    if (!bus) return;
    if (closed_sub) g_dbus_connection_signal_unsubscribe(bus.get(), closed_sub);
    if (action_sub) g_dbus_connection_signal_unsubscribe(bus.get(), action_sub);
  }

  // The daemon's signals about our notifications. The subscription holds the state weakly, so a
  // signal that comes after the Notifier is gone does nothing.
  static void subscribe(const std::shared_ptr<State>& self) {
    auto on_signal = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* params, gpointer data) {
      auto s = static_cast<std::weak_ptr<State>*>(data)->lock();
      if (!s || !s->owner) return;
      guint32 id = 0;
      if (g_strcmp0(signal, "NotificationClosed") == 0) {
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        // The daemon's signals can also concern other programs' notifications. erase returns 0 for
        // an id that is not in shown, so on_closed runs just for ours, and after the entry is
        // gone.
        if (s->shown.erase(id) && s->owner->on_closed) s->owner->on_closed(id);
      } else {
        const gchar* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        // "default" is the action key show registers, which daemons invoke for a click on the
        // notification itself.
        if (g_strcmp0(action, "default") == 0 && s->shown.count(id) && s->owner->on_clicked) s->owner->on_clicked(id);
      }
    };
    // Each subscription owns its own weak_ptr, freed here when that subscription ends.
    auto forget = +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); };
    self->closed_sub = g_dbus_connection_signal_subscribe(self->bus.get(), bus_name, interface, "NotificationClosed",
                                                          object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                          new std::weak_ptr<State>(self), forget);
    self->action_sub =
        g_dbus_connection_signal_subscribe(self->bus.get(), bus_name, interface, "ActionInvoked", object_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, new std::weak_ptr<State>(self), forget);
  }

  // Runs `then` with the bus, or with the error text when there is none.
  static void with_bus(const std::shared_ptr<State>& self,
                       std::function<void(GDBusConnection*, const std::string&)> then) {
    // With the bus known, `then` runs before with_bus returns; otherwise it runs later from the
    // main loop.
    if (self->bus) return then(self->bus.get(), "");
    self->waiting.push_back(std::move(then));
    // One attempt serves every queued request.
    if (self->connecting) return;
    self->connecting = true;
    // A strong reference on the heap keeps the State alive until g_bus_get answers; the callback
    // takes it back and frees it.
    auto* hold = new std::shared_ptr<State>(self);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
          State& s = **held;
          GError* error = nullptr;
          s.bus.reset(g_bus_get_finish(result, &error));
          // Reset on failure too, so the next show tries to connect again.
          s.connecting = false;
          std::string why = s.bus ? "" : take_message(error);
          if (s.bus) subscribe(*held);
          // Emptied before the calls, because a callback may call show again and add to the list
          // while it is being walked.
          auto waiting = std::move(s.waiting);
          s.waiting.clear();
          for (auto& w : waiting) w(s.bus.get(), why);
        },
        hold);
  }
};

// A connection given here skips g_bus_get; bus must be set before subscribe, which uses it.
Notifier::Notifier(GDBusConnection* bus) : state_(std::make_shared<State>()) {
  state_->owner = this;
  if (bus) {
    state_->bus = core::take_ref(bus);
    State::subscribe(state_);
  }
}

// Calls in flight are not cancelled: they hold the State, and their `done` still runs.
Notifier::~Notifier() { state_->owner = nullptr; }

void Notifier::show(const Content& content, Done done) {
  auto state = state_;
  State::with_bus(state, [state, content, done = std::move(done)](GDBusConnection* bus, const std::string& why) {
    if (!bus) return done(std::nullopt, why);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open Velmora");
    // The id 0 asks for a new notification instead of replacing one, the null builder gives empty
    // hints, and -1 leaves the display time to the daemon. g_variant_new consumes the actions
    // builder.
    GVariant* params = g_variant_new("(susssasa{sv}i)", app_name, 0u, "", content.title.c_str(), content.body.c_str(),
                                     &actions, nullptr, -1);
    struct Call {
      std::shared_ptr<State> state;
      Content content;
      Done done;
    };
    g_dbus_connection_call(
        bus, bus_name, object_path, interface, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        call_timeout_ms, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Owns the Call from here, so it is freed on the failure path as well.
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GError* error = nullptr;
          const core::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          if (!reply) return call->done(std::nullopt, take_message(error));
          guint32 id = 0;
          g_variant_get(reply.get(), "(u)", &id);
          // Recorded before `done` runs, so `done` can already pass the id to close.
          call->state->shown[id] = call->content;
          call->done(id, "");
        },
        new Call{state, content, done});
  });
}

// Ids not in shown are ignored. The entry stays, and active() still lists it, until the daemon's
// NotificationClosed arrives; that signal also triggers on_closed.
void Notifier::close(std::uint32_t id) {
  if (!state_->shown.count(id) || !state_->bus) return;
  g_dbus_connection_call(state_->bus.get(), bus_name, object_path, interface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr,
                         nullptr);
}

// Answers from the local record without asking the daemon, in ascending order of id.
Json Notifier::active() const {
  Json list = Json::array();
  for (auto& [id, c] : state_->shown) list.push_back({{"id", id}, {"title", c.title}, {"body", c.body}});
  return list;
}

}  // namespace velmora::shell::notification
