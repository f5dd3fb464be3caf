#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class GlobalShortcut final : public Service {
 public:
  std::string_view family() const override { return "global-shortcut"; }
};
}  // namespace
std::unique_ptr<Service> global_shortcut() { return std::make_unique<GlobalShortcut>(); }
}  // namespace velmora::shell::services
