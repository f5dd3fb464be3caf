// The URL opener: addresses in the opener's scope go to the system's default handler, started
// through GIO (never a shell).
#include <gio/gio.h>

#include "core/handles.hpp"
#include "shell/core_names.hpp"
#include "shell/permissions.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Opener final : public Service {
 public:
  std::string_view family() const override { return "opener"; }
  bool handle(Shell&, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    if (command != "open_url") return false;
    std::string url = arg_text(args, "url", "plugin:opener|open_url");
    if (!opener_url_in_scope(url)) throw CommandError("Not allowed to open url " + url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      const core::GErrorPtr failed(error);
      throw CommandError(error ? error->message : "the address could not be opened");
    }
    reply->json(nullptr);
    return true;
  }
};
}  // namespace
std::unique_ptr<Service> opener() { return std::make_unique<Opener>(); }
}  // namespace velmora::shell::services
