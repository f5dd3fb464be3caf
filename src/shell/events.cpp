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
  if (event == not_kept_event) post([this] { tell_not_kept(); });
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

// A tray click that counts: what the page hears of it is a press.
bool is_press(std::string_view event, std::string_view payload_json) {
  return event == "tray-action" && (payload_json == "\"up\"" || payload_json == "\"down\"");
}

}  // namespace

// An event whose loss matters on its way to the page: the page's word on it runs `lost` when the
// page did not deal with it, and tells the shell either way.
struct ConfirmedDelivery {
  Shell* shell;
  std::function<void()> lost;

  void settle(bool handed) {
    if (!handed) lost();
    shell->confirmation_settled();
  }

  // The page extension's word: handed to the page, or not (the page's process ended first, or
  // the page was not ready for it).
  static void on_reply(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ConfirmedDelivery> delivery(static_cast<ConfirmedDelivery*>(data));
    GError* error = nullptr;
    const core::GObjectPtr<WebKitUserMessage> reply(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const core::GErrorPtr failed(error);
    delivery->settle(reply &&
                     std::strcmp(webkit_user_message_get_name(reply.get()), page_extension::event_handed) == 0);
  }

  static void on_script(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ConfirmedDelivery> delivery(static_cast<ConfirmedDelivery*>(data));
    GError* error = nullptr;
    const core::GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const core::GErrorPtr failed(error);
    delivery->settle(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
  }
};

void Shell::confirmation_settled() {
  if (confirming_ > 0) --confirming_;
  if (confirming_ == 0 && exit_waiting_) finish_exit(*exit_waiting_);
}

void Shell::hold_event(const std::string& event, const std::string& payload_json, const std::string& id) {
  if (!is_held_event(event)) return;
  auto now = std::chrono::steady_clock::now();
  std::size_t lost = 0;
  while (!held_.empty() && ((!page_down_ && held_.front().until < now) || held_.size() >= max_held_events)) {
    if (is_press(held_.front().event, held_.front().payload_json)) ++lost;
    held_.pop_front();
  }
  held_.push_back(HeldEvent{event, payload_json, now + held_event_bound, id});
  if (lost > 0) presses_not_kept(lost);
}

void Shell::presses_not_kept(std::size_t count) {
  not_kept_ += count;
  tell_not_kept();
}

std::size_t Shell::presses_left_behind() const {
  return not_kept_ + static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), [](const HeldEvent& h) {
           return is_press(h.event, h.payload_json);
         }));
}

void Shell::tell_not_kept() {
  if (not_kept_ == 0 || !listening(std::string(not_kept_event))) return;
  const std::size_t count = not_kept_;
  not_kept_ = 0;
  // Told again, added to what is not kept since, should the page's process end first.
  deliver_event(std::string(not_kept_event), to_json_text(Json{{"count", count}}),
                [this, count] { presses_not_kept(count); });
}

void Shell::page_committed() {
  page_down_ = false;
  const auto until = std::chrono::steady_clock::now() + held_event_bound;
  for (auto& h : held_) h.until = std::max(h.until, until);
}

void Shell::deliver_held(const std::string& event) {
  auto now = std::chrono::steady_clock::now();
  std::deque<HeldEvent> due;
  std::size_t lost = 0;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->event != event && it->until >= now) {
      ++it;
      continue;
    }
    if (it->event == event && it->until >= now)
      due.push_back(std::move(*it));
    else if (is_press(it->event, it->payload_json))
      ++lost;
    it = held_.erase(it);
  }
  for (auto& h : due) deliver_event(h.event, h.payload_json, {}, h.id);
  if (lost > 0) presses_not_kept(lost);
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
        nullptr, ConfirmedDelivery::on_reply, new ConfirmedDelivery{this, std::move(on_lost)});
    ++confirming_;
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
                                      ConfirmedDelivery::on_script, new ConfirmedDelivery{this, std::move(on_lost)});
  ++confirming_;
}

}  // namespace velmora::shell
