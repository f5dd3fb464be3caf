/*
 * Takes events from the shell to the page's listeners and keeps certain ones until a listener
 * turns up. An emitted event becomes text on the caller's thread and is queued through post_; the
 * queued task ends in deliver(), which picks a route from listeners_ or, finding none, runs the
 * event's loss callback. For held events that callback is hold(), and a later listen sends them
 * through deliver() again under their old ids. Clock ticks skip the queue while the doorbell is
 * armed. listeners_ and held_ have no lock, so code that touches them must stay on the thread
 * post_ runs tasks on.
 */
#include "shell/events.hpp"

#include <glib.h>

#include <algorithm>

#include "core/handles.hpp"
#include "shell/extension/protocol.hpp"

namespace velmora::shell {

namespace {

bool is_held_event(std::string_view event) {
  return std::find(std::begin(held_events), std::end(held_events), event) != std::end(held_events);
}

// A tray click that counts: what the page hears of it is a press.
bool is_press(std::string_view event, std::string_view payload_json) {
  // The payload is compared as JSON text, so the quotes belong to the value; a tray-action with
  // another payload is not counted when it is dropped.
  return event == "tray-action" && (payload_json == "\"up\"" || payload_json == "\"down\"");
}

}  // namespace

Events::Events(Post post, std::function<bool()> page_shown, std::unique_ptr<EventRoute> scheme,
               std::unique_ptr<EventRoute> extension)
    : post_(std::move(post)),
      page_shown_(std::move(page_shown)),
      scheme_(std::move(scheme)),
      extension_(std::move(extension)) {}

void Events::emit(std::string_view event, const Json& payload) {
  // The task owns copies of the name and the text, since the caller's view and payload may be gone
  // when it runs. It holds a bare this, so the object must outlive what is queued.
  post_([this, name = std::string(event), text = to_json_text(payload)] { deliver(name, text); });
}

void Events::emit_confirmed(std::string_view event, const Json& payload, std::string id,
                            std::function<void()> on_lost) {
  post_([this, name = std::string(event), text = to_json_text(payload), lost = std::move(on_lost),
         id = std::move(id)]() mutable { deliver(name, text, std::move(lost), std::move(id)); });
}

std::string Events::next_delivery_id() {
  // A random prefix per process: ids the page kept from an earlier run are never met again.
  if (delivery_prefix_.empty()) {
    const core::Owned<gchar, g_free> uuid(g_uuid_string_random());
    delivery_prefix_ = std::string(uuid.get()).substr(0, 8);
  }
  // With the prefix "3f2a91bc" the ids run "3f2a91bc-1", "3f2a91bc-2" and so on.
  return delivery_prefix_ + "-" + std::to_string(next_delivery_++);
}

void Events::emit_tick(std::string_view event) {
  if (event == page_extension::doorbell_event) {
    // A ring that fails, or a doorbell not armed, falls through to the queued way below, which
    // also serves a page that listens through the scheme.
    if (doorbell_.ring()) return;
    if (!clock_heard_.load()) return;  // nobody listens: the main thread sleeps on
  }
  if (tick_waiting_.exchange(true)) return;
  post_([this, name = std::string(event)] {
    // Cleared before the delivery, so a tick that comes while this one is being delivered is
    // queued and not dropped.
    tick_waiting_ = false;
    deliver(name, "null");
  });
}

void Events::wait_for_clock_listener() {
  std::unique_lock lock(clock_heard_mutex_);
  clock_heard_changed_.wait(lock, [this] { return clock_heard_.load(); });
}

int Events::hand_out_doorbell() {
  // Nothing is marked as handed out here, so the doorbell stays unarmed and ticks go by post_.
  if (doorbell_.fd() < 0) return -1;
  doorbell_handed_out_ = true;
  update_doorbell();
  return doorbell_.fd();
}

void Events::update_doorbell() {
  bool listens = false, heard = false;
  for (auto& [id, listener] : listeners_) {
    if (listener.event != page_extension::doorbell_event) continue;
    heard = true;
    listens = listens || listener.route == CallRoute::page_extension;
  }
  if (clock_heard_.load() != heard) {
    {
      // Changed under the mutex although it is atomic: otherwise a ticker that had just read
      // false, but was not yet waiting, would miss the notification and sleep on.
      const std::lock_guard lock(clock_heard_mutex_);
      clock_heard_ = heard;
    }
    clock_heard_changed_.notify_all();
  }
  doorbell_.arm(doorbell_handed_out_ && listens && page_shown_());
}

std::vector<core::Command> Events::commands() {
  return {
      {"plugin:event|listen", core::Lane::main,
       [this](const core::Call& call) {
         const std::string event = arg_text(call.args, "event", call.name);
         call.reply.json(listen(event, call.route));
         // Posted after the answer, and so run after it has gone out.
         post_([this, event] { listen_answered(event); });
       }},
      {"plugin:event|unlisten", core::Lane::main,
       [this](const core::Call& call) {
         arg_text(call.args, "event", call.name);
         unlisten(arg_i32(call.args, "eventId", call.name));
         call.reply.json(nullptr);
       }},
  };
}

int Events::listen(const std::string& event, CallRoute route) {
  const int id = next_listener_id_++;
  listeners_[id] = Listener{event, route};
  update_doorbell();
  return id;
}

void Events::unlisten(int id) {
  listeners_.erase(id);
  update_doorbell();
}

void Events::listen_answered(const std::string& event) {
  if (holds(event)) deliver_held(event);
  if (event == not_kept_event) tell_not_kept();
}

void Events::page_loaded() {
  listeners_.clear();
  update_doorbell();
  page_down_ = false;
  const auto until = std::chrono::steady_clock::now() + held_event_bound;
  // An event held at second 0 would lapse at second 30; if the page loads at second 20, it now
  // waits until second 50.
  for (auto& h : held_) h.until = std::max(h.until, until);
}

void Events::page_process_ended() {
  // Stays false until the new process asks for the descriptor, so a clock listener registered
  // before that does not arm a doorbell nobody there holds.
  doorbell_handed_out_ = false;
  listeners_.clear();
  update_doorbell();
}

void Events::page_down(const std::string& event, const Json& payload) {
  // Set before hold(), which then lets nothing lapse by age; only the limit on their number can
  // still push events out.
  page_down_ = true;
  hold(event, to_json_text(payload), next_delivery_id());
}

std::optional<CallRoute> Events::listening(const std::string& event) const {
  if (!page_shown_()) return std::nullopt;
  std::optional<CallRoute> route;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    // With listeners on both routes the extension wins, and the event is sent by that route alone.
    if (!route || listener.route == CallRoute::page_extension) route = listener.route;
  }
  return route;
}

bool Events::holds(const std::string& event) const {
  return std::any_of(held_.begin(), held_.end(), [&](const HeldEvent& h) { return h.event == event; });
}

void Events::hold(const std::string& event, const std::string& payload_json, const std::string& id) {
  if (!is_held_event(event)) return;
  auto now = std::chrono::steady_clock::now();
  std::size_t lost = 0;
  // Looking at the front is enough: new entries go to the back with the latest deadline, and
  // page_loaded() keeps that order. At 5000 held events the oldest goes before the new one is
  // added, so the limit is not passed.
  while (!held_.empty() && ((!page_down_ && held_.front().until < now) || held_.size() >= max_held_events)) {
    if (is_press(held_.front().event, held_.front().payload_json)) ++lost;
    held_.pop_front();
  }
  held_.push_back(HeldEvent{event, payload_json, now + held_event_bound, id});
  if (lost > 0) presses_not_kept(lost);
}

void Events::presses_not_kept(std::size_t count) {
  not_kept_ += count;
  tell_not_kept();
}

// Presses sent but not yet confirmed are in neither count; they come back into one only when their
// loss is reported, so confirming() has to be looked at as well.
std::size_t Events::presses_left_behind() const {
  return not_kept_ + static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), [](const HeldEvent& h) {
           return is_press(h.event, h.payload_json);
         }));
}

void Events::tell_not_kept() {
  // Without the listening test, deliver() would find no route, run the callback below and come
  // straight back here without end.
  if (not_kept_ == 0 || !listening(std::string(not_kept_event))) return;
  const std::size_t count = not_kept_;
  // Zeroed before the send, because a loss reported during it adds the count back, and zeroing
  // afterwards would wipe that out.
  not_kept_ = 0;
  // Told again, added to what is not kept since, should the page's process end first.
  deliver(std::string(not_kept_event), to_json_text(Json{{"count", count}}),
          [this, count] { presses_not_kept(count); });
}

// Due events leave held_ before the first is sent, since deliver() calls this method again while
// holds() is true. Lapsed entries of other events are cleared out on the same pass.
void Events::deliver_held(const std::string& event) {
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
  // The empty callback makes deliver() supply its own hold() callback, so an event lost again is
  // held anew under the same id.
  for (auto& h : due) deliver(h.event, h.payload_json, {}, h.id);
  if (lost > 0) presses_not_kept(lost);
}

void Events::confirmation_settled() {
  if (confirming_ > 0) --confirming_;
  if (confirming_ == 0 && all_settled_) all_settled_();
}

void Events::deliver(const std::string& event, const std::string& payload_json, std::function<void()> on_lost,
                     std::string id) {
  if (!on_lost && is_held_event(event)) {
    // The id is fixed before the callback copies it, so the event keeps it when it is held and
    // sent again.
    if (id.empty()) id = next_delivery_id();
    on_lost = [this, event, payload_json, id] { hold(event, payload_json, id); };
  }
  if (on_lost && id.empty()) id = next_delivery_id();
  const auto route = listening(event);
  if (!route) {
    if (on_lost) on_lost();
    return;
  }
  // Those that waited go first, so the page hears them all in the order they came.
  if (holds(event)) deliver_held(event);
  EventRoute& by = *route == CallRoute::page_extension ? *extension_ : *scheme_;
  if (!on_lost) {
    by.send(event, payload_json, id, {});
    return;
  }
  // An event whose loss matters is confirmed: a page process that ended before it handed the event
  // on (before the shell heard of its end, too) loses no event of the user's.
  ++confirming_;
  by.send(event, payload_json, id, [this, lost = std::move(on_lost)](bool handed) {
    // The loss is handled before the count drops, so a lost press is already back in held_ when
    // all_settled_ runs.
    if (!handed) lost();
    confirmation_settled();
  });
}

}  // namespace velmora::shell
