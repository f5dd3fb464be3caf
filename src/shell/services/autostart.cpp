// Launch at login: the XDG autostart entry of autostart_entry.hpp, starting this executable with
// no arguments. `enable`, `disable` (both idempotent) and `is_enabled`.
#include "shell/services/autostart_entry.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Autostart final : public Service {
 public:
  std::string_view family() const override { return "autostart"; }
  bool handle(Shell& shell, std::string_view command, const Json&, const ReplyPtr& reply) override {
    const std::string path = autostart::entry_path();
    if (command == "enable") {
      autostart::enable(path, shell.options().executable);
      reply->json(nullptr);
    } else if (command == "disable") {
      autostart::disable(path);
      reply->json(nullptr);
    } else if (command == "is_enabled") {
      reply->json(autostart::is_enabled(path));
    } else {
      return false;
    }
    return true;
  }
};
}  // namespace
std::unique_ptr<Service> autostart() { return std::make_unique<Autostart>(); }
}  // namespace velmora::shell::services
