// The lock watch: screen lock and system sleep, each reported once as it happens.
#pragma once

#include <functional>

namespace velmora::lock {

// Watches, for the life of the process:
//  - logind on the system bus: Manager.PrepareForSleep(true) and Lock() of this session;
//  - org.freedesktop.ScreenSaver and org.gnome.ScreenSaver on the session bus: ActiveChanged(true).
// Each signal counts only from the owner of its well-known name. A missing bus is no error.
// `on_lock` runs on the main thread; unlock and wake are not reported.
void watch(std::function<void()> on_lock);

}  // namespace velmora::lock
