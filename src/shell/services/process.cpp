// Process control: exit with a code (never held back) and restart into the executable this
// process was started from, after giving up the single-instance name so the new process can
// take it; the lock on the data folder goes over to it.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/launch.hpp"
#include "shell/core_names.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {
class Process final : public Service {
 public:
  std::string_view family() const override { return "process"; }
  bool handle(Shell& shell, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    if (command == "exit") {
      int code = arg_i32(args, "code", "plugin:process|exit");
      reply->json(nullptr);
      shell.request_exit(code);
      return true;
    }
    if (command == "restart") {
      restart(shell);  // returns only on failure
      return true;
    }
    return false;
  }

 private:
  static void restart(Shell& shell) {
    const auto& o = shell.options();
    std::vector<std::string> args = {o.executable};
    for (std::size_t i = 1; i < o.argv.size(); ++i) {
      bool link = false;
      for (auto& u : o.urls) link = link || u == o.argv[i];
      if (!link) args.push_back(o.argv[i]);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What the page set and has not saved yet is kept, as on any way out.
    shell.services_before_exit();
    shell.release_instance_name();
    // The new start holds the data folder without a moment in which another launch could take it.
    launch::exec_keeping(o.executable.c_str(), argv.data(), nullptr, o.lock_fd);
    throw CommandError(std::string("Velmora could not restart: ") + std::strerror(errno));
  }
};
}  // namespace
std::unique_ptr<Service> process() { return std::make_unique<Process>(); }
}  // namespace velmora::shell::services
