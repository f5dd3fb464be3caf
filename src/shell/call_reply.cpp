#include "shell/call_reply.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include "core/json_text.hpp"

namespace velmora::shell {

CallReply::CallReply(Post post, Send send, Lend lend)
    : post_(std::move(post)), send_(std::move(send)), lend_(std::move(lend)) {}

CallReply::~CallReply() {
  if (claim()) send(Answer{Answer::Kind::error, unanswered_text, {}, {}});
}

void CallReply::json(core::Json value) {
  if (claim()) send(Answer{Answer::Kind::json, core::to_json_text(value), {}, {}});
}

void CallReply::error(std::string text) {
  if (claim()) send(Answer{Answer::Kind::error, std::move(text), {}, {}});
}

void CallReply::bytes(std::vector<std::uint8_t> data) {
  if (!claim()) return;
  if (lend_) {
    // Copied once, on this thread, into the route's memory.
    auto lent = lend_(data.size(), [&](std::uint8_t* memory) {
      if (!data.empty()) std::memcpy(memory, data.data(), data.size());
    });
    if (lent) {
      send(Answer{Answer::Kind::lent, {}, {}, *lent});
      return;
    }
  }
  send(Answer{Answer::Kind::bytes, {}, std::move(data), {}});
}

void CallReply::bytes_filled(std::size_t size, const std::function<void(std::uint8_t*)>& fill) {
  if (!claim()) return;
  try {
    if (lend_) {
      if (auto lent = lend_(size, fill)) {
        send(Answer{Answer::Kind::lent, {}, {}, *lent});
        return;
      }
    }
    std::vector<std::uint8_t> data(size);
    fill(data.data());
    send(Answer{Answer::Kind::bytes, {}, std::move(data), {}});
  } catch (...) {
    // Nothing was answered: the failure's own answer (or the unanswered one) still goes out.
    answered_ = false;
    throw;
  }
}

void CallReply::send(Answer answer) {
  // std::function wants a task it can copy: the answer rides in a shared pointer.
  post_([send = send_, answer = std::make_shared<Answer>(std::move(answer))] { send(*answer); });
}

}  // namespace velmora::shell
