#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Autostart final : public Service {
 public:
  std::string_view family() const override { return "autostart"; }
};
}  // namespace
std::unique_ptr<Service> autostart() { return std::make_unique<Autostart>(); }
}  // namespace velmora::shell::services
