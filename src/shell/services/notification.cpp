#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Notification final : public Service {
 public:
  std::string_view family() const override { return "notification"; }
};
}  // namespace
std::unique_ptr<Service> notification() { return std::make_unique<Notification>(); }
}  // namespace velmora::shell::services
