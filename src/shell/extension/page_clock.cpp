// The page's wake, and the wall clock's jumps that make it come at once.
//
// The page's clock counts in wall-clock time, while the wake waits on this process's loop, which
// counts in monotonic time: after the wall clock was set forward, or the machine slept (the
// monotonic clock stands still meanwhile), the waits the page has pending are due already, but
// the wake would come only when its own delay had passed. So a timer of the wall clock, which
// the kernel cancels whenever the clock is set or the machine resumes, calls the pending wake at
// once; the page then runs what is due and asks for its next wake anew.
#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>

#include "core/handles.hpp"
#include "shell/extension/page_parts.hpp"

namespace velmora::shell::page_extension {

namespace {

using core::GObjectPtr;

// The page's wake (protocol.hpp): one timeout on this process's own loop, the page's function
// to call when it comes, and the page it is for.
struct Wake {
  guint source = 0;
  GObjectPtr<JSCValue> function;
  std::unique_ptr<WeakRef> page;
};
Wake wake;

gboolean on_wake(gpointer) {
  wake.source = 0;
  GObjectPtr<JSCValue> function(std::move(wake.function));
  std::unique_ptr<WeakRef> page_ref(std::move(wake.page));
  GObjectPtr<WebKitWebPage> page(page_ref ? page_ref->get() : nullptr);
  // Nothing reaches a page that no longer shows the app.
  if (function && page.get() && shows_app_page(webkit_web_page_get_uri(page.get()))) {
    GObjectPtr<JSCValue> result(jsc_value_function_call(function.get(), G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(function.get()));
  }
  return G_SOURCE_REMOVE;
}

// A wall-clock timer set to the farthest time the kernel keeps, cancelled by the kernel when the
// wall clock is set or the machine resumes. False when it cannot be set.
bool arm_jump_timer(int fd) {
  itimerspec far{};
  far.it_value.tv_sec = std::numeric_limits<std::time_t>::max() / 4;  // held to the kernel's farthest time
  return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

gboolean on_clock_jump(gint fd, GIOCondition condition, gpointer) {
  if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) return G_SOURCE_REMOVE;
  std::uint64_t expirations = 0;
  // Cancelled (the read fails with ECANCELED) or, in a far future, expired: either way set again.
  (void)!read(fd, &expirations, sizeof expirations);
  if (!arm_jump_timer(fd)) return G_SOURCE_REMOVE;
  if (wake.source) {
    g_source_remove(wake.source);
    on_wake(nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void cancel_wake() {
  if (wake.source) g_source_remove(wake.source);
  wake.source = 0;
  wake.function.reset();
  wake.page.reset();
}

// Calls fn once, ms milliseconds from now, in place of the call asked for before; an ms that is
// not finite (Infinity) only drops the call asked for before. The page's own timers may be slowed
// while its window is hidden; this one is not.
JSCValue* wake_page(GPtrArray* args, gpointer page_ref) {
  JSCContext* context = jsc_context_get_current();
  auto* ms = args->len > 0 ? static_cast<JSCValue*>(g_ptr_array_index(args, 0)) : nullptr;
  auto* function = args->len > 1 ? static_cast<JSCValue*>(g_ptr_array_index(args, 1)) : nullptr;
  if (!ms || !function || !jsc_value_is_number(ms) || !jsc_value_is_function(function))
    return jsc_value_new_boolean(context, FALSE);
  const double delay = jsc_value_to_double(ms);
  cancel_wake();
  if (!std::isfinite(delay)) return jsc_value_new_boolean(context, TRUE);
  wake.function = core::take_ref(function);
  GObjectPtr<WebKitWebPage> page(static_cast<WeakRef*>(page_ref)->get());
  wake.page = std::make_unique<WeakRef>(page.get());
  const double bounded = std::clamp(delay, 0.0, double(G_MAXINT32));
  wake.source = g_timeout_add(static_cast<guint>(std::ceil(bounded)), on_wake, nullptr);
  return jsc_value_new_boolean(context, TRUE);
}

void watch_clock_jumps() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return;  // the wake then keeps its own time
  if (!arm_jump_timer(fd)) {
    close(fd);
    return;
  }
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_clock_jump, GINT_TO_POINTER(fd),
                     [](gpointer fd_data) { close(GPOINTER_TO_INT(fd_data)); });
}

}  // namespace velmora::shell::page_extension
