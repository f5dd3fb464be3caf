#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Store final : public Service {
 public:
  std::string_view family() const override { return "store"; }
};
}  // namespace
std::unique_ptr<Service> store() { return std::make_unique<Store>(); }
}  // namespace velmora::shell::services
