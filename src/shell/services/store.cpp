// The settings store: JSON key-value files in the application's data folder
// ($XDG_DATA_HOME/<app id>), loaded and saved by the page. The commands are described in
// store_resources.hpp; values are never logged.
#include <optional>

#include "shell/services/services.hpp"
#include "shell/services/store_resources.hpp"

namespace velmora::shell::services {
namespace {
class Store final : public Service {
 public:
  std::string_view family() const override { return "store"; }
  bool handle(Shell&, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    if (!resources_) resources_.emplace(store::data_folder());
    auto answer = resources_->call(command, args);
    if (!answer) return false;
    reply->json(std::move(*answer));
    return true;
  }
  // Values the page set and has not saved yet (the hunt timer's running seconds) are kept.
  void before_exit(Shell&) override {
    if (resources_) resources_->save_all();
  }

 private:
  std::optional<store::StoreResources> resources_;
};
}  // namespace
std::unique_ptr<Service> store() { return std::make_unique<Store>(); }
}  // namespace velmora::shell::services
