// velmora-site: the local stand-in of the Velmora website.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

#include "accounts.hpp"
#include "catalogue.hpp"
#include "crypto.hpp"
#include "dev.hpp"
#include "embedded.hpp"
#include "schema.hpp"
#include "site_server.hpp"
#include "sprites.hpp"

using namespace velmora::site;

namespace {

// SIGINT and SIGTERM stop the server cleanly; every thread started from here on has them blocked.
sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

// Serves on the bound server until a stop signal comes or listening fails; false on a failure.
bool serve(SiteServer& server, const Options& options, int port, const sigset_t& stop_signals) {
  std::atomic<bool> listening_ended{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // A stop that comes before the server has started running would be lost: repeat it until
    // listening has ended.
    while (!listening_ended) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::cout << "velmora-site listening on http://" << options.address << ":" << port << (options.dev ? " (dev)" : "")
            << std::endl;
  bool ok = server.listen();
  listening_ended = true;
  // When listening ended by itself, wake the signal thread so it can be joined.
  if (stopper.joinable()) {
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): the thread takes SIGTERM by sigwait; it only wakes.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return ok;
}

int run(const Options& options) {
  // The database, its log and the outbox are the owner's only.
  ::umask(077);
  std::error_code error;
  std::filesystem::create_directories(options.data_dir, error);
  if (error) {
    std::cerr << "velmora-site: couldn't make the data folder " << options.data_dir << ": " << error.message() << "\n";
    return 1;
  }
  init_crypto();
  sigset_t stop_signals = block_stop_signals();
  signal(SIGPIPE, SIG_IGN);

  Db db(options.db_path);
  {
    auto lock = db.lock();
    migrate(db);
  }
  Catalogue catalogue(db, embedded::catalogue());
  Checkpointer checkpointer(db, options.db_path, std::chrono::seconds(1));
  Outbox outbox(options.data_dir + "/outbox.jsonl");
  Accounts accounts(db, outbox, options);
  DevTools dev(options.dev);
  Sprites sprites;
  Services services{options, db, catalogue, accounts, outbox, dev, sprites};
  SiteServer server(services);

  int port = server.bind();
  if (port < 0) {
    std::cerr << "velmora-site: couldn't listen on " << options.address << ":" << options.port << "\n";
    return 1;
  }
  return serve(server, options, port, stop_signals) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (std::holds_alternative<HelpRequested>(parsed)) {
    std::cout << usage_text();
    return 0;
  }
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velmora-site: " << *problem << "\n";
    return 2;
  }
  try {
    return run(std::get<Options>(parsed));
  } catch (const std::exception& e) {
    std::cerr << "velmora-site: " << e.what() << "\n";
    return 1;
  }
}
