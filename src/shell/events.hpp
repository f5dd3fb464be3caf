// Events to the page, in a class of their own: the listeners the page has, the one of the two
// routes each event takes (the page extension's messages or a script of the page's), the events of
// what the user did that wait for a listener, the word back on events whose loss matters, and the
// clock's doorbell.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"
#include "shell/core_names.hpp"
#include "shell/extension/doorbell.hpp"

namespace velmora::shell {

using core::CallRoute;

// Events of what the user did (a tray item, a deep link, the screen locking, a quit), and the word
// that the page was loaded again after its web process ended, that wait for the page to listen
// when it does not yet; each waits at most held_event_bound from the moment a page is there to
// hear it (none is while a page that ended has not come back), and at most max_held_events wait
// (the oldest give way; a press that does is told to the page as one not kept).
inline constexpr std::string_view held_events[] = {"tray-action", "deep-link://new-url", "screen-locked",
                                                   "quit-requested", "page-restored"};
inline constexpr std::chrono::seconds held_event_bound{30};
// The event that tells the page how many presses were not kept (Events::presses_not_kept).
inline constexpr std::string_view not_kept_event = "presses-not-kept";
inline constexpr std::size_t max_held_events = 5000;

// One route by which events reach the app's page (bridge_page.cpp, bridge_scheme.cpp).
class EventRoute {
 public:
  virtual ~EventRoute() = default;
  // Sends one event (main thread). With `handed`, the event's loss matters: it goes under its
  // delivery id, and `handed` hears (main thread) whether the page dealt with it: a listener that
  // answers a promise has dealt with it once that settles (a press, once the page has saved it).
  virtual void send(const std::string& event, const std::string& payload_json, const std::string& id,
                    std::function<void(bool handed)> handed) = 0;
};

class Events {
 public:
  // Runs a task on the main thread (Shell::post).
  using Post = std::function<void(std::function<void()>)>;
  // `page_shown`: whether the view shows the app's own page (events are for it alone).
  Events(Post post, std::function<bool()> page_shown, std::unique_ptr<EventRoute> scheme,
         std::unique_ptr<EventRoute> extension);

  // From any thread.
  void emit(std::string_view event, const Json& payload);
  // Emits an event whose loss matters, under a delivery id (next_delivery_id) that the page is
  // handed with it and that stays the same when the event is handed again: `on_lost` runs (main
  // thread) when no page listens to it, or when the page's process ended before the page had
  // dealt with the event. An event of what the user did (held_events) is held that way without
  // asking.
  void emit_confirmed(std::string_view event, const Json& payload, std::string id, std::function<void()> on_lost);
  // An event with payload null that comes often (the clock), to window main: a tick finding the
  // last one still waiting to be delivered is dropped, the clock goes by the page extension's
  // doorbell whenever the page listens to it that way, and a tick nobody listens to is dropped on
  // the ticker's thread.
  void emit_tick(std::string_view event);
  // Blocks the calling thread (never the main one) until the page listens to the clock, one way
  // or the other: a ticker with nobody to tick for sleeps.
  void wait_for_clock_listener();

  // Main thread from here on.
  // A delivery id no other delivery of this process, nor of an earlier one, has had.
  std::string next_delivery_id();
  // Presses of the user's (a hotkey's, the tray's count items) that could not be kept for the
  // page: more than are held while the page is down, or held too long. The page hears how many
  // with the event presses-not-kept {count}, once it listens to it; counts it has not heard yet
  // add up.
  void presses_not_kept(std::size_t count);
  // The presses that would be lost if the process ended now: those held for the page, and those
  // not kept that the page has not heard of.
  std::size_t presses_left_behind() const;
  // Events whose loss matters handed to the page and not yet dealt with; `settled` runs each time
  // the last of them has been.
  std::size_t confirming() const { return confirming_; }
  void on_all_settled(std::function<void()> settled) { all_settled_ = std::move(settled); }

  // The page's commands plugin:event|listen {event} (answering the listener's id) and
  // plugin:event|unlisten {event, eventId}. What waited for a listener goes to the page after the
  // answer to its listen, so the page knows the listener first.
  std::vector<core::Command> commands();

  // The clock's doorbell for the page extension of window main's web process, which asks for it
  // once: the descriptor to send (-1 when there is none), from then on rung for that process.
  int hand_out_doorbell();

  // A new page was committed: it starts with no listeners, and what waits for it may wait the
  // whole bound from now.
  void page_loaded();
  // The page's web process ended: its listeners went with it, and the next process asks for the
  // doorbell afresh.
  void page_process_ended();
  // No page is there until one comes back; that page hears `event` with `payload` first.
  void page_down(const std::string& event, const Json& payload);

 private:
  int listen(const std::string& event, CallRoute route);
  void unlisten(int id);
  // The answer to a listen of `event` has gone out.
  void listen_answered(const std::string& event);
  void deliver(const std::string& event, const std::string& payload_json, std::function<void()> on_lost = {},
               std::string id = {});
  // Whether the page listens to the event, and by which route; nothing when it does not.
  std::optional<CallRoute> listening(const std::string& event) const;
  void hold(const std::string& event, const std::string& payload_json, const std::string& id);
  void deliver_held(const std::string& event);
  bool holds(const std::string& event) const;
  // Tells the page how many presses were not kept, when it listens and there are any.
  void tell_not_kept();
  void confirmation_settled();
  // Rings reach the page only while its web process holds the doorbell and its app page listens
  // to the clock through the extension.
  void update_doorbell();

  Post post_;
  std::function<bool()> page_shown_;
  std::unique_ptr<EventRoute> scheme_;
  std::unique_ptr<EventRoute> extension_;
  struct Listener {
    std::string event;
    CallRoute route;
  };
  std::map<int, Listener> listeners_;
  int next_listener_id_ = 1;
  struct HeldEvent {
    std::string event;
    std::string payload_json;
    std::chrono::steady_clock::time_point until;
    std::string id;
  };
  std::deque<HeldEvent> held_;
  page_extension::Doorbell doorbell_;
  bool doorbell_handed_out_ = false;  // to the view's present web process
  std::atomic<bool> tick_waiting_{false};
  std::atomic<bool> clock_heard_{false};  // the page listens to the clock, one way or the other
  std::mutex clock_heard_mutex_;          // with the condition below: told when clock_heard_ changes
  std::condition_variable clock_heard_changed_;
  std::string delivery_prefix_;
  std::uint64_t next_delivery_ = 1;
  bool page_down_ = false;    // the page's process ended and no page has come back yet
  std::size_t not_kept_ = 0;  // presses not kept that the page has not heard of
  std::size_t confirming_ = 0;
  std::function<void()> all_settled_;
};

}  // namespace velmora::shell
