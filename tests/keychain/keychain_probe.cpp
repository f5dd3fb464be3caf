// Runs one keychain call in its own process, so a test can point it at a chosen session bus:
//   keychain_probe [--queue <bound ms>] get <key> | set <key> <value> | delete <key>
// Prints the answer as JSON on stdout and exits 0, or prints the error text on stderr and
// exits 1. With --queue the call goes through the keychain queue, as the shell runs it, with that
// bound; once it is answered, the call must also end (a call cut off at its bound has its keyring
// work cancelled, so the queue can go on): one that has not ended 30 s later is reported on stderr
// and the probe exits 3.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keychain/keychain.hpp"
#include "keychain/keychain_queue.hpp"

namespace {

using namespace velmora;

// The first answer of one call.
class ProbeReply final : public core::Reply {
 public:
  void json(core::Json value) override { give(value.dump(), true); }
  void bytes(std::vector<std::uint8_t>) override { give("(bytes)", true); }
  void error(std::string text) override { give(std::move(text), false); }
  std::pair<std::string, bool> wait() {
    std::unique_lock lock(m_mutex);
    m_given.wait(lock, [this] { return m_answer.has_value(); });
    return *m_answer;
  }
  bool wait_for(std::chrono::seconds bound) {
    std::unique_lock lock(m_mutex);
    return m_given.wait_for(lock, bound, [this] { return m_answer.has_value(); });
  }

 private:
  void give(std::string text, bool ok) {
    std::lock_guard guard(m_mutex);
    if (!m_answer) m_answer.emplace(std::move(text), ok);
    m_given.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_given;
  std::optional<std::pair<std::string, bool>> m_answer;
};

core::Json run(const std::string& op, const std::vector<std::string>& args) {
  if (op == "get" && args.size() == 1) return keychain::keychain_get(args[0]);
  if (op == "set" && args.size() == 2)
    keychain::keychain_set(args[0], args[1]);
  else if (op == "delete" && args.size() == 1)
    keychain::keychain_delete(args[0]);
  else
    throw std::invalid_argument("usage");
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<long> bound_ms;
  if (args.size() >= 2 && args[0] == "--queue") {
    bound_ms = std::atol(args[1].c_str());
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: keychain_probe [--queue <bound ms>] get <key> | set <key> <value> | delete <key>\n");
    return 2;
  }
  std::string op = args[0];
  args.erase(args.begin());
  try {
    if (bound_ms) {
      auto* queue = new keychain::KeychainQueue(std::chrono::milliseconds(*bound_ms));  // ends with the process
      auto reply = std::make_shared<ProbeReply>();
      auto ended = std::make_shared<ProbeReply>();
      queue->submit(reply, [reply, ended, op, args] {
        try {
          reply->json(run(op, args));
        } catch (const keychain::Error& e) {
          reply->error(e.what());
        }
        ended->json(nullptr);
      });
      auto [text, ok] = reply->wait();
      std::fprintf(ok ? stdout : stderr, "%s\n", text.c_str());
      std::fflush(nullptr);
      if (!ended->wait_for(std::chrono::seconds(30))) {
        std::fprintf(stderr, "the keychain call never came back\n");
        std::fflush(nullptr);
        _exit(3);  // a call that never came back must not keep the process
      }
      _exit(ok ? 0 : 1);
    }
    std::printf("%s\n", run(op, args).dump().c_str());
    return 0;
  } catch (const keychain::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::invalid_argument&) {
    std::fprintf(stderr, "usage: keychain_probe [--queue <bound ms>] get <key> | set <key> <value> | delete <key>\n");
    return 2;
  }
}
