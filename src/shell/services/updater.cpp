#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Updater final : public Service {
 public:
  std::string_view family() const override { return "updater"; }
};
}  // namespace
std::unique_ptr<Service> updater() { return std::make_unique<Updater>(); }
}  // namespace velmora::shell::services
