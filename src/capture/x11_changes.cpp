#include "capture/x11_changes.hpp"

#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "capture/x11_errors.hpp"

namespace velmora::capture::x11 {

Changes::Changes(ChangeBoard& board, const char* display_name)
    : board_(board), display_name_(display_name ? std::optional<std::string>(display_name) : std::nullopt) {}

Changes::~Changes() {
  if (waiter_.joinable()) {
    const std::uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof one) == sizeof one)
      waiter_.join();
    else
      waiter_.detach();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (display_) stop_trapping(display_.get());
}

bool Changes::working() {
  const std::lock_guard lock(mutex_);
  return connect();
}

bool Changes::connect() {
  if (display_) return !unusable_ && !gone_;
  if (!board_.usable()) return false;
  install_error_handler();
  DisplayPtr display(XOpenDisplay(display_name_ ? display_name_->c_str() : nullptr));
  if (!display) return false;
  int opcode = 0, event_base = 0, error_base = 0;
  // Composite's presence is all that is asked (its library is not needed for that).
  const bool composite = XQueryExtension(display.get(), "Composite", &opcode, &event_base, &error_base);
  const bool damage = XDamageQueryExtension(display.get(), &damage_event_, &error_base);
  trap_errors(display.get());
  display_ = std::move(display);
  unusable_ = !composite || !damage;
  if (unusable_) return false;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    unusable_ = true;
    return false;
  }
  try {
    waiter_ = std::thread([this] { wait_for_reports(); });
  } catch (const std::system_error&) {
    unusable_ = true;
    return false;
  }
  return true;
}

std::optional<FrameStamp> Changes::stamp(std::uint32_t window) {
  const std::lock_guard lock(mutex_);
  if (!connect()) return std::nullopt;
  Display* display = display_.get();
  auto it = tracked_.find(window);
  if (it == tracked_.end()) {
    if (tracked_.size() >= ChangeBoard::slots) let_go_of_least_used();
    const auto slot = board_.take();
    if (!slot) return std::nullopt;
    XSelectInput(display, window, StructureNotifyMask);
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    it = tracked_.emplace(window, Tracked{damage, *slot, 0}).first;
  }
  // The stamp is the count before the damage so far is taken away: a record reports once its
  // damage is no longer empty (a new record starts with the whole window damaged), so a drawing
  // after this takes the count past the stamp, even one the server reports before it has taken
  // this request; and a report on its way from before moves it too, which costs at most a frame
  // taken again.
  take_reports();
  it = tracked_.find(window);
  if (it == tracked_.end()) return std::nullopt;  // destroyed, as the server reported
  const std::uint32_t slot = it->second.slot;
  const std::uint64_t count = board_.count(slot);
  XDamageSubtract(display, it->second.damage, None, None);
  XSync(display, False);
  if (take_trapped_error(display) != 0) {
    forget(it);  // gone before it could be watched
    take_reports();
    return std::nullopt;
  }
  take_reports();
  it = tracked_.find(window);
  if (it == tracked_.end()) return std::nullopt;  // destroyed meanwhile
  it->second.used = ++stamps_;
  return FrameStamp{slot, count};
}

void Changes::forget(std::map<std::uint32_t, Tracked>::iterator it) {
  board_.release(it->second.slot);
  tracked_.erase(it);
}

void Changes::let_go_of_least_used() {
  auto least = tracked_.begin();
  for (auto it = tracked_.begin(); it != tracked_.end(); ++it)
    if (it->second.used < least->second.used) least = it;
  Display* display = display_.get();
  XDamageDestroy(display, least->second.damage);
  XSelectInput(display, least->first, NoEventMask);
  XSync(display, False);
  take_trapped_error(display);  // it may have gone meanwhile
  take_reports();
  least = tracked_.find(least->first);
  if (least != tracked_.end()) forget(least);
}

void Changes::take_reports() {
  Display* display = display_.get();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    std::uint32_t window = 0;
    if (event.type == damage_event_ + XDamageNotify)
      window = static_cast<std::uint32_t>(reinterpret_cast<XDamageNotifyEvent*>(&event)->drawable);
    else
      window = static_cast<std::uint32_t>(event.xany.window);  // the window whose structure changed
    auto it = tracked_.find(window);
    if (it == tracked_.end()) continue;
    if (event.type == DestroyNotify) {
      forget(it);  // its damage record went with it
      continue;
    }
    board_.bump(it->second.slot);
  }
}

void Changes::wait_for_reports() {
  const int connection = ConnectionNumber(display_.get());
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN | POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const std::lock_guard lock(mutex_);
    // The server has gone: reading now would make Xlib end the process. The tracker stamps
    // nothing more, and the captures report the display's loss themselves.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) != 0) {
      gone_ = true;
      return;
    }
    take_reports();
  }
}

}  // namespace velmora::capture::x11
