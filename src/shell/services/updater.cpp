// The updater service: `check` asks the release manifests for a newer version and keeps what it
// found under a resource id; `download_and_install` installs the release kept under that id over
// this executable. The page only ever names the id: what is downloaded, and the key that must
// have signed it, stay on this side. Both run on a thread of their own and answer through the
// reply.
#include "updater/updater.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/core_names.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {

// Releases found by recent checks, at most this many.
constexpr std::size_t kept_releases = 8;

struct UpdaterState {
  std::mutex mutex;
  std::map<std::uint64_t, updater::Release> releases;
  std::uint64_t next_rid = 1;
  bool installing = false;
};

class Updater final : public Service {
 public:
  std::string_view family() const override { return "updater"; }

  bool handle(Shell& shell, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    const std::string cmd = "plugin:updater|" + std::string(command);
    if (command == "check") {
      check(shell, reply);
      return true;
    }
    if (command == "download_and_install") {
      install(shell, arg_u64(args, "rid", cmd), reply);
      return true;
    }
    return false;
  }

 private:
  static updater::Settings settings(Shell& shell) {
    const auto& c = shell.context().updater;
    return updater::settings_for(c.endpoints, c.pubkey);
  }

  template <class Fn>
  static void in_background(const ReplyPtr& reply, Fn fn) {
    try {
      std::thread([reply, fn = std::move(fn)]() mutable {
        try {
          fn();
        } catch (const std::exception& e) {
          reply->error(e.what());
        }
      }).detach();
    } catch (const std::system_error& e) {
      reply->error(std::string("The updater could not start: ") + e.what());
    }
  }

  void check(Shell& shell, const ReplyPtr& reply) {
    in_background(reply, [state = state_, settings = settings(shell), reply] {
      auto release = updater::check(settings);
      if (!release) {
        reply->json(nullptr);
        return;
      }
      std::uint64_t rid;
      {
        std::lock_guard lock(state->mutex);
        rid = state->next_rid++;
        state->releases[rid] = *release;
        while (state->releases.size() > kept_releases) state->releases.erase(state->releases.begin());
      }
      reply->json(Json{{"rid", rid},
                       {"currentVersion", settings.current_version},
                       {"version", release->version},
                       {"notes", release->notes},
                       {"date", release->date}});
    });
  }

  void install(Shell& shell, std::uint64_t rid, const ReplyPtr& reply) {
    updater::Release release;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->releases.find(rid);
      if (it == state_->releases.end())
        throw CommandError("That update is no longer offered. Check for updates again.");
      if (state_->installing) throw CommandError("An update is already being installed.");
      release = it->second;
      state_->installing = true;
    }
    // Clears the flag once the job is gone, whether it ran or could not start.
    std::shared_ptr<void> installing(nullptr, [state = state_](void*) {
      std::lock_guard lock(state->mutex);
      state->installing = false;
    });
    in_background(reply, [installing, settings = settings(shell), release, executable = shell.options().executable,
                          reply]() mutable {
      // The flag is down before the page hears the answer, so it may try again at once.
      try {
        updater::install(settings, release, executable);
      } catch (...) {
        installing.reset();
        throw;
      }
      installing.reset();
      reply->json(nullptr);
    });
  }

  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace
std::unique_ptr<Service> updater() { return std::make_unique<Updater>(); }
}  // namespace velmora::shell::services
