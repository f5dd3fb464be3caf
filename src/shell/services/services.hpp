// The nine ready-made services, registered by run() in this order: single instance, deep links,
// global shortcuts, settings store, notifications, launch at login, updater, URL opener,
// process control.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace velmora::shell::services {

std::unique_ptr<Service> single_instance();
std::unique_ptr<Service> deep_link();
std::unique_ptr<Service> global_shortcut();
std::unique_ptr<Service> store();
std::unique_ptr<Service> notification();
std::unique_ptr<Service> autostart();
std::unique_ptr<Service> updater();
std::unique_ptr<Service> opener();
std::unique_ptr<Service> process();

}  // namespace velmora::shell::services
