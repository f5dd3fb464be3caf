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
#include <span>
#include <string>
#include <thread>

#include "build_config.hpp"
#include "core/handles.hpp"
#include "shell/private_folder.hpp"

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

// How long a launch waits for the running app to take its hand-over. The app answers from its
// main loop, which a start-up on a busy machine can hold up for seconds; one that still has not
// answered by then is stuck, and this launch says so rather than wait for ever.
constexpr std::chrono::seconds hand_over_bound{20};

// Ends the process with a word on stderr unless `finish` is called within the bound.
class HandOverWatch {
 public:
  HandOverWatch()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, hand_over_bound, [this] { return done_; })) return;
          std::fprintf(stderr,
                       "Velmora is running but didn't answer within %lld seconds, so this launch gives up. "
                       "If the running Velmora doesn't respond, end it and start Velmora again.\n",
                       static_cast<long long>(hand_over_bound.count()));
          std::fflush(stderr);
          _exit(1);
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

// Whether the app's name has an owner on the session bus. No bus, or no answer: no.
bool app_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const core::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", app_id), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  // The connection is the process's shared one and stays open: the hand-over or the app goes
  // on with it.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Hands the launch to the running app, which reads its arguments as a second launch; answers
// false when the app ended in the meantime and this launch has to run it.
bool hand_over(int argc, char** argv, int& status) {
  bool became_primary = false;
  {
    const core::GObjectPtr<GApplication> app(G_APPLICATION(g_object_new(
        velmora_hand_over_get_type(), "application-id", app_id, "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr)));
    // Only emitted here when no running app took the name after all.
    g_signal_connect(app.get(), "command-line", G_CALLBACK(+[](GApplication*, GApplicationCommandLine*, gpointer flag) {
                       *static_cast<bool*>(flag) = true;
                       return 0;
                     }),
                     &became_primary);
    HandOverWatch watch;
    status = g_application_run(app.get(), argc, argv);
  }
  // The application has gone and given the name back, so the app's own registration takes it.
  return !became_primary;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "Velmora could not start: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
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
  const auto folder = shell::PrivateFolder::open(g_get_user_runtime_dir(), "velmora-app", why);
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

[[noreturn]] void run_app(int argc, char** argv) {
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
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(module, "velmora_app_main"));
  if (!entry) fail("the app has no entry point");
  std::fflush(nullptr);
  _exit(entry(argc, argv));
}

}  // namespace

int start(int argc, char** argv) {
  int status = 0;
  if (app_running() && hand_over(argc, argv, status)) return status;
  run_app(argc, argv);
}

}  // namespace velmora::launcher
