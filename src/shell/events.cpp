// Events to the page: the listeners it has, the route each event takes, the events that wait for
// a listener, and the clock's doorbell.
#include <algorithm>
#include <cstring>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
#include "shell/core_names.hpp"
#include "shell/extension/protocol.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

void Shell::emit(std::string_view event, const Json& payload) {
  post([this, name = std::string(event), text = to_json_text(payload)] { deliver_event(name, text); });
}

void Shell::emit_confirmed(std::string_view event, const Json& payload, std::string id, std::function<void()> on_lost) {
  post([this, name = std::string(event), text = to_json_text(payload), lost = std::move(on_lost),
        id = std::move(id)]() mutable { deliver_event(name, text, std::move(lost), std::move(id)); });
}

std::string Shell::next_delivery_id() {
  // A random prefix per process: ids the page kept from an earlier run are never met again.
  if (delivery_prefix_.empty()) {
    const core::Owned<gchar, g_free> uuid(g_uuid_string_random());
    delivery_prefix_ = std::string(uuid.get()).substr(0, 8);
  }
  return delivery_prefix_ + "-" + std::to_string(next_delivery_++);
}

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (label != context_.window.label) return;
  emit(event, payload);
}

void Shell::emit_tick(std::string_view label, std::string_view event) {
  if (label != context_.window.label) return;
  if (event == page_extension::doorbell_event) {
    if (doorbell_.ring()) return;
    if (!clock_heard_.load()) return;  // nobody listens: the main thread sleeps on
  }
  if (tick_waiting_.exchange(true)) return;
  post([this, name = std::string(event)] {
    tick_waiting_ = false;
    deliver_event(name, "null");
  });
}

int Shell::hand_out_doorbell() {
  if (doorbell_.fd() < 0) return -1;
  doorbell_handed_out_ = true;
  update_doorbell();
  return doorbell_.fd();
}

void Shell::update_doorbell() {
  bool listens = false, heard = false;
  for (auto& [id, listener] : listeners_) {
    if (listener.event != page_extension::doorbell_event) continue;
    heard = true;
    listens = listens || listener.route == CallRoute::page_extension;
  }
  if (clock_heard_.load() != heard) {
    {
      const std::lock_guard lock(clock_heard_mutex_);
      clock_heard_ = heard;
    }
    clock_heard_changed_.notify_all();
  }
  doorbell_.arm(doorbell_handed_out_ && listens && showing_app_page());
}

void Shell::wait_for_clock_listener() {
  std::unique_lock lock(clock_heard_mutex_);
  clock_heard_changed_.wait(lock, [this] { return clock_heard_.load(); });
}

int Shell::add_listener(const std::string& event, CallRoute route) {
  int id = next_listener_id_++;
  listeners_[id] = Listener{event, route};
  update_doorbell();
  // After the answer to this listen has gone out, so the page knows the listener first.
  if (std::any_of(held_.begin(), held_.end(), [&](const HeldEvent& h) { return h.event == event; }))
    post([this, event] { deliver_held(event); });
  return id;
}

void Shell::remove_listener(int id) {
  listeners_.erase(id);
  update_doorbell();
}

bool Shell::showing_app_page() const {
  if (!view_) return false;
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  std::string prefix = std::string(config::app_origin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

std::optional<CallRoute> Shell::listening(const std::string& event) const {
  if (!view_ || !showing_app_page()) return std::nullopt;
  std::optional<CallRoute> route;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (!route || listener.route == CallRoute::page_extension) route = listener.route;
  }
  return route;
}

namespace {

bool is_held_event(std::string_view event) {
  return std::find(std::begin(held_events), std::end(held_events), event) != std::end(held_events);
}

using LostHandler = std::function<void()>;

// The page extension's word on an event sent with a reply: handed to the page, or not (the page's
// process ended first, or the page was not ready for it).
void on_event_reply(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LostHandler> lost(static_cast<LostHandler*>(data));
  GError* error = nullptr;
  const core::GObjectPtr<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const core::GErrorPtr failed(error);
  bool handed = reply && std::strcmp(webkit_user_message_get_name(reply.get()), page_extension::event_handed) == 0;
  if (!handed) (*lost)();
}

void on_event_script(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LostHandler> lost(static_cast<LostHandler*>(data));
  GError* error = nullptr;
  const core::GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const core::GErrorPtr failed(error);
  bool handed = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  if (!handed) (*lost)();
}

}  // namespace

void Shell::hold_event(const std::string& event, const std::string& payload_json, const std::string& id) {
  if (!is_held_event(event)) return;
  auto now = std::chrono::steady_clock::now();
  while (!held_.empty() && ((!page_down_ && held_.front().until < now) || held_.size() >= max_held_events))
    held_.pop_front();
  held_.push_back(HeldEvent{event, payload_json, now + held_event_bound, id});
}

void Shell::page_committed() {
  page_down_ = false;
  const auto until = std::chrono::steady_clock::now() + held_event_bound;
  for (auto& h : held_) h.until = std::max(h.until, until);
}

void Shell::deliver_held(const std::string& event) {
  auto now = std::chrono::steady_clock::now();
  std::deque<HeldEvent> due;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->event != event && it->until >= now) {
      ++it;
      continue;
    }
    if (it->event == event && it->until >= now) due.push_back(std::move(*it));
    it = held_.erase(it);
  }
  for (auto& h : due) deliver_event(h.event, h.payload_json, {}, h.id);
}

void Shell::deliver_event(const std::string& event, const std::string& payload_json, std::function<void()> on_lost,
                          std::string id) {
  if (!on_lost && is_held_event(event)) {
    if (id.empty()) id = next_delivery_id();
    on_lost = [this, event, payload_json, id] { hold_event(event, payload_json, id); };
  }
  if (on_lost && id.empty()) id = next_delivery_id();
  auto route = listening(event);
  if (!route) {
    if (on_lost) on_lost();
    return;
  }
  // Those that waited go first, so the page hears them all in the order they came.
  if (std::any_of(held_.begin(), held_.end(), [&](const HeldEvent& h) { return h.event == event; }))
    deliver_held(event);
  // An event whose loss matters is confirmed: a page process that ended before it handed the event
  // on (before the shell heard of its end, too) loses no event of the user's.
  if (*route == CallRoute::page_extension) {
    if (!on_lost) {
      send_page_event(view_, event, payload_json);
      return;
    }
    webkit_web_view_send_message_to_page(
        view_,
        webkit_user_message_new(
            page_extension::confirmed_event_message,
            g_variant_new(page_extension::confirmed_event_type, event.c_str(), payload_json.c_str(), id.c_str())),
        nullptr, on_event_reply, new LostHandler(std::move(on_lost)));
    return;
  }
  // Without the extension the event counts as dealt with once the page's listeners have returned.
  const std::string call = "window.__VELMORA_EVENT__(" + to_json_text(Json(event)) + "," + payload_json +
                           (id.empty() ? std::string() : "," + to_json_text(Json(id))) + ")";
  std::string js = "typeof window.__VELMORA_EVENT__==='function'&&(" + call + ",true)";
  if (!on_lost) {
    webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      on_event_script, new LostHandler(std::move(on_lost)));
}

}  // namespace velmora::shell
