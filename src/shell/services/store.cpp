// The settings store: JSON key-value files in the application's data folder
// ($XDG_DATA_HOME/<app id>), loaded and saved by the page. The commands are described in
// store_resources.hpp; values are never logged. Files are written on a thread of their own
// (store_writer.hpp): a disk that hangs never holds up the main thread.
#include <chrono>
#include <memory>
#include <optional>

#include "shell/services/services.hpp"
#include "shell/services/store_resources.hpp"
#include "shell/services/store_writer.hpp"

namespace velmora::shell::services {
namespace {

// How long the way out waits for the last writes: a disk that hangs must not keep the app from
// ending (what it had not saved is what a crash would lose).
constexpr std::chrono::seconds exit_write_bound{2};

class Store final : public Service {
 public:
  std::string_view family() const override { return "store"; }
  bool handle(Shell& shell, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    if (!resources_) {
      writer_ = std::make_unique<store::Writer>([&shell](std::function<void()> done) { shell.post(std::move(done)); });
      resources_.emplace(store::data_folder(), store::Clock::now, writer_.get());
    }
    return resources_->call(command, args, [reply](Json value, const std::optional<std::string>& error) {
      if (error)
        reply->error(*error);
      else
        reply->json(std::move(value));
    });
  }
  // Values the page set and has not saved yet (the resume state) are kept.
  void before_exit(Shell&) override {
    if (!resources_) return;
    resources_->save_all();
    writer_->wait_idle(exit_write_bound);
  }

 private:
  std::unique_ptr<store::Writer> writer_;
  std::optional<store::StoreResources> resources_;
};
}  // namespace
std::unique_ptr<Service> store() { return std::make_unique<Store>(); }
}  // namespace velmora::shell::services
