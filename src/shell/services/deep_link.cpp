// Deep links of the velmora scheme. The first launch's links are what get_current answers; a
// later launch's links arrive through the second-launch callback as "deep-link://new-url".
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class DeepLink final : public Service {
 public:
  std::string_view family() const override { return "deep-link"; }
  bool handle(Shell& shell, std::string_view command, const Json&, const ReplyPtr& reply) override {
    if (command != "get_current") return false;
    const auto& urls = shell.options().urls;
    reply->json(urls.empty() ? Json(nullptr) : Json(urls));
    return true;
  }
};
}  // namespace
std::unique_ptr<Service> deep_link() { return std::make_unique<DeepLink>(); }
}  // namespace velmora::shell::services
