// The one reply of the bridge's two routes: the first answer wins, it reaches the route on the
// main thread, and a call that its command let go of unanswered is answered then with an error,
// so the page's call never stays pending. Each route gives only its send hook (and, for raw
// bytes, memory of its own to write them into).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.hpp"

namespace velmora::shell {

// One answer on its way to the page.
struct Answer {
  enum class Kind { json, bytes, lent, error };
  // Bytes written into memory the route lent (the page extension's frame slots).
  struct Lent {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
    int fd = -1;
  };
  Kind kind = Kind::error;
  std::string text;                 // json: the JSON text; error: the error text
  std::vector<std::uint8_t> bytes;  // bytes
  Lent lent;                        // lent
};

// The error text of a call whose command let go of it without an answer.
inline constexpr const char* unanswered_text = "the command ended without an answer";

class CallReply final : public core::Reply {
 public:
  // Runs a task on the main thread (Shell::post).
  using Post = std::function<void(std::function<void()>)>;
  // The route's send hook: sends the answer to the page, on the main thread, once.
  using Send = std::function<void(Answer&)>;
  // Lends memory for `size` raw bytes, written by `fill` on the answering thread; nothing when
  // the route has none free (then the bytes travel in the answer itself).
  using Lend =
      std::function<std::optional<Answer::Lent>(std::size_t size, const std::function<void(std::uint8_t*)>& fill)>;

  CallReply(Post post, Send send, Lend lend = {});
  ~CallReply() override;
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;

  void json(core::Json value) override;
  void bytes(std::vector<std::uint8_t> data) override;
  void bytes_filled(std::size_t size, const std::function<void(std::uint8_t*)>& fill) override;
  void error(std::string text) override;

 private:
  // Whether this is the first answer (which then must be sent).
  bool claim() { return !answered_.exchange(true); }
  void send(Answer answer);

  Post post_;
  Send send_;
  Lend lend_;
  std::atomic<bool> answered_{false};
};

}  // namespace velmora::shell
