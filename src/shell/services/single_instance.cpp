// Single instance: the GtkApplication's unique name on the session bus. A second launch hands its
// argument list to the running instance (Shell's second-launch callback) and exits 0; one that
// comes while the instance quits is turned down and starts once it has gone (the launcher waits).
// Without a session bus the process runs as an ordinary instance. The service has no page commands.
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class SingleInstance final : public Service {
 public:
  std::string_view family() const override { return "single-instance"; }
};
}  // namespace
std::unique_ptr<Service> single_instance() { return std::make_unique<SingleInstance>(); }
}  // namespace velmora::shell::services
