#include "launcher/launcher.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "build_config.hpp"
#include "core/folder_lock.hpp"
#include "core/handles.hpp"
#include "core/launch.hpp"
#include "core/private_folder.hpp"
#include "launcher/not_answering.hpp"

// The app module's bytes, placed in this program when it is built (app_image.cpp).
extern "C" const unsigned char velmora_app_image[];
extern "C" const unsigned char velmora_app_image_end[];

// The launcher's own GApplication, used only to hand a launch over. Like GtkApplication, it
// passes the launch's startup-notification id along, so the window manager lets the running app
// take the focus.
struct _VelmoraHandOver {
  GApplication parent;
};
G_DECLARE_FINAL_TYPE(VelmoraHandOver, velmora_hand_over, VELMORA, HAND_OVER, GApplication)
G_DEFINE_TYPE(VelmoraHandOver, velmora_hand_over, G_TYPE_APPLICATION)

static void velmora_hand_over_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(velmora_hand_over_parent_class)->add_platform_data(app, builder);
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if (startup_id && g_utf8_validate(startup_id, -1, nullptr))
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
}

static void velmora_hand_over_class_init(VelmoraHandOverClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = velmora_hand_over_add_platform_data;
}

static void velmora_hand_over_init(VelmoraHandOver*) {}

namespace velmora::launcher {

namespace {

constexpr const char* app_id = VELMORA_APP_ID_VALUE;

using folder_lock::FolderLock;

// The app's data folder, which holds its settings file and the lock on it.
std::string data_folder() { return std::string(g_get_user_data_dir()) + "/" + app_id; }

// How long a launch waits for the running app to take its hand-over. The app answers from its
// main loop, which a start-up on a busy machine can hold up for seconds; one that still has not
// answered by then is stuck, and this launch starts on its own instead.
constexpr std::chrono::seconds hand_over_bound{20};

// How long a launch waits for an app that is ending (it said so, or no longer answers as the app)
// to give its name back. Its quit takes at most ten seconds before it ends; past this, the launch
// starts on its own.
constexpr std::chrono::seconds name_bound{45};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "Velmora could not start: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
}

// What a launch says when it starts on its own after the running app didn't answer it.
void say_unanswered() {
  std::fprintf(stderr,
               "Velmora is running but didn't answer within %lld seconds, so this launch starts on its own and "
               "won't take later launches.\n",
               static_cast<long long>(hand_over_bound.count()));
  std::fflush(stderr);
}

// Unless it is gone within the bound, ends the hand-over it waits in (which cannot be called off):
// when the running app holds the data folder, this launch tells the user it isn't answering and
// ends; otherwise the app that holds the name is none of ours to wait for, and this launch starts
// afresh as an instance of its own, with the folder (`held`: the lock this launch holds already, or
// -1).
class HandOverWatch {
 public:
  HandOverWatch(char** argv, const std::string& folder, int held)
      : thread_([this, argv, folder, held] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, hand_over_bound, [this] { return done_; })) return;
          int lock_fd = held;
          std::optional<FolderLock> taken;
          if (lock_fd < 0) {
            auto taking = FolderLock::take(folder);
            if (taking.outcome == FolderLock::Outcome::held_elsewhere) {
              tell_not_answering(folder_lock::holder(folder));
              _exit(1);
            }
            taken = std::move(taking.lock);
            lock_fd = taken ? taken->fd() : -1;
          }
          launch::start_again(argv, launch::start_alone_note, lock_fd);
          fail(std::string("could not start again: ") + std::strerror(errno));
        }) {}
  HandOverWatch(const HandOverWatch&) = delete;
  HandOverWatch& operator=(const HandOverWatch&) = delete;
  ~HandOverWatch() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// The session bus this process shares, or none. It stays open: the hand-over or the app goes on
// with it.
GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// Whether the app's name has an owner on the session bus. No bus, or no answer: no.
bool app_running() {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  const core::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", app_id), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Waits until the app's name has no owner; false when it still has one at `deadline`.
bool name_given_back(std::chrono::steady_clock::time_point deadline) {
  GDBusConnection* bus = session_bus();
  if (!bus) return true;
  const core::Owned<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  bool gone = false;
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", app_id,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          gpointer flag) {
        const gchar* new_owner = "";
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
        if (!*new_owner) *static_cast<bool*>(flag) = true;
      },
      &gone, nullptr);
  // Asked only once the change would be heard, so that none falls in between.
  gone = !app_running();
  while (!gone) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const core::Owned<GSource, g_source_unref> timer(g_timeout_source_new(static_cast<guint>(left.count())));
    g_source_set_callback(
        timer.get(), +[](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer.get(), context.get());
    g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timer.get());
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context.get());
  return gone;
}

enum class HandOver {
  done,      // the running app took the launch
  no_owner,  // nobody holds the name any more: this launch runs the app
  refused,   // the app is ending: it said so, or it no longer answers as the app
};

// Hands the launch to the running app, which reads its arguments as a second launch. `held` is the
// lock on the data folder this launch holds already, or -1.
HandOver hand_over(int argc, char** argv, const std::string& folder, int held) {
  const core::GObjectPtr<GApplication> app(G_APPLICATION(g_object_new(
      velmora_hand_over_get_type(), "application-id", app_id, "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr)));
  HandOverWatch watch(argv, folder, held);
  GError* error = nullptr;
  // Registered here rather than in g_application_run, which would end the launch when the app
  // that holds the name no longer answers as one (it has begun to end).
  if (!g_application_register(app.get(), nullptr, &error)) {
    g_clear_error(&error);
    return HandOver::refused;
  }
  // The name was given back in the meantime. The application gives it up again as it goes, so
  // the app's own registration takes it.
  if (!g_application_get_is_remote(app.get())) return HandOver::no_owner;
  // GLib's words on a hand-over that fails are not shown: this launch goes on.
  const GPrintFunc printerr = g_set_printerr_handler(+[](const gchar*) {});
  const int status = g_application_run(app.get(), argc, argv);
  g_set_printerr_handler(printerr);
  return status == 0 ? HandOver::done : HandOver::refused;
}

std::span<const std::uint8_t> app_image() {
  return {velmora_app_image, static_cast<std::size_t>(velmora_app_image_end - velmora_app_image)};
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The app module in a sealed in-memory file that only this process can reach; -1 with `why` set
// when the kernel will not make one the module can run from.
int memory_module(std::string& why) {
  // Kernels that can refuse to run code from such files unless asked want MFD_EXEC; older ones
  // do not know the flag. A kernel set to refuse executable ones altogether
  // (vm.memfd_noexec = 2) answers EACCES.
  constexpr unsigned exec_flag = 0x0010U;  // MFD_EXEC
  core::UniqueFd fd(memfd_create("velmora-app", MFD_CLOEXEC | MFD_ALLOW_SEALING | exec_flag));
  if (fd.get() < 0 && errno == EINVAL) fd.reset(memfd_create("velmora-app", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) {
    why = std::string("no memory file for the app: ") + std::strerror(errno);
    return -1;
  }
  if (!write_all(fd.get(), app_image())) fail(std::string("could not write the app: ") + std::strerror(errno));
  fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd.release();
}

// The app module in a file without a name in a folder of the user's runtime folder that only this
// user can write, checked as the page extension's folder is; -1 with `why` set.
int file_module(std::string& why) {
  const auto folder = core::PrivateFolder::open(g_get_user_runtime_dir(), "velmora-app", why);
  if (!folder) return -1;
  return folder->write_unnamed(app_image(), 0500, why).release();
}

// Loads the module held by `fd` (which it closes); nothing, with `why` set, when it cannot.
void* load_module(int fd, std::string& why) {
  core::UniqueFd file(fd);
  std::string path = "/proc/self/fd/" + std::to_string(file.get());
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!module) why = dlerror();
  return module;  // the mapping keeps the module
}

[[noreturn]] void run_app(int argc, char** argv, launch::Start how, std::optional<FolderLock> lock) {
  // From memory where the kernel allows it; else (a kernel that refuses executable memory files,
  // or a policy that refuses to map them) from a private file.
  std::string in_memory, from_file;
  const int memory = memory_module(in_memory);
  void* module = memory >= 0 ? load_module(memory, in_memory) : nullptr;
  if (!module) {
    const int file = file_module(from_file);
    if (file >= 0) module = load_module(file, from_file);
  }
  if (!module) fail(in_memory + "; nor from a private file: " + from_file);
  using Entry = int (*)(int, char**, int, int);
  auto entry = reinterpret_cast<Entry>(dlsym(module, "velmora_app_main"));
  if (!entry) fail("the app has no entry point");
  std::fflush(nullptr);
  // The app holds its folder to the end: the descriptor stays open as long as the process runs.
  const int lock_fd = lock ? lock->release() : -1;
  _exit(entry(argc, argv, static_cast<int>(how), lock_fd));
}

// Claims the data folder for the app this launch is to run: `lock` holds it, or nothing when the
// folder cannot be locked at all (it cannot be made, say), which does not keep the app from
// running: it then says why its settings can't be kept. False when another process holds it.
bool claim(const std::string& folder, std::optional<FolderLock>& lock) {
  auto taking = FolderLock::take(folder);
  lock = std::move(taking.lock);
  if (taking.outcome == FolderLock::Outcome::failed) {
    std::fprintf(stderr, "Velmora couldn't lock its data folder (%s); it starts all the same.\n", taking.error.c_str());
    std::fflush(stderr);
  }
  return taking.outcome != FolderLock::Outcome::held_elsewhere;
}

}  // namespace

int start(int argc, char** argv) {
  // A start that velmora made itself says why (launch.hpp); nothing else it starts should hear it.
  const char* set = g_getenv(launch::start_variable);
  const std::string note = set ? set : "";
  g_unsetenv(launch::start_variable);
  const std::string folder = data_folder();
  // The folder this process held before it started itself again stays held: no other launch can
  // take it meanwhile.
  std::optional<FolderLock> kept = FolderLock::adopt(folder);
  if (note == launch::start_alone_note) {
    if (!kept && !claim(folder, kept)) {
      tell_not_answering(folder_lock::holder(folder));
      return 1;
    }
    say_unanswered();
    run_app(argc, argv, launch::Start::alone, std::move(kept));
  }
  auto how = launch::Start::listening;
  if (note == launch::start_again_note) how = launch::Start::last_try;
  if (note == launch::start_restored_note) how = launch::Start::restored;

  // An app that is ending still holds its name, then its folder, for a moment: wait for it to give
  // them back, then hand over to whoever holds the name then, or run the app. Without a session
  // bus no app can be handed a launch: one that holds the folder is only waited for a moment.
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = now + (session_bus() ? name_bound : std::chrono::seconds{5});
  for (;;) {
    if (app_running()) {
      switch (hand_over(argc, argv, folder, kept ? kept->fd() : -1)) {
        case HandOver::done:
          return 0;
        case HandOver::no_owner:
          break;
        case HandOver::refused:
          if (!name_given_back(deadline)) {
            // The name's holder never lets go. When it holds no folder it is no app of ours.
            if (kept || claim(folder, kept)) {
              std::fprintf(stderr,
                           "Velmora is still ending after %lld seconds, so this launch starts on its own and won't "
                           "take later launches.\n",
                           static_cast<long long>(name_bound.count()));
              std::fflush(stderr);
              run_app(argc, argv, launch::Start::alone, std::move(kept));
            }
            tell_not_answering(folder_lock::holder(folder));
            return 1;
          }
          break;
      }
      continue;
    }
    if (kept || claim(folder, kept)) run_app(argc, argv, how, std::move(kept));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Past the bound the folder is still held by an app that takes no launch.
  tell_not_answering(folder_lock::holder(folder));
  return 1;
}

}  // namespace velmora::launcher
