// The keychain queue with calls of its own making: order, the bound, and what waits behind a call
// that does not come back.
#include "keychain/keychain_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keychain/keychain_text.hpp"

namespace {

using namespace velmora;
using namespace std::chrono_literals;

class TestReply final : public core::Reply {
 public:
  void json(core::Json value) override { give(value.dump()); }
  void bytes(std::vector<std::uint8_t>) override { give("(bytes)"); }
  void error(std::string text) override { give("error: " + text); }
  // The first answer; every later one is dropped, as the bridge does.
  std::string wait() {
    std::unique_lock lock(m_mutex);
    m_given.wait_for(lock, 60s, [this] { return m_answer.has_value(); });
    return m_answer.value_or("(no answer)");
  }

 private:
  void give(std::string text) {
    std::lock_guard guard(m_mutex);
    if (!m_answer) m_answer = std::move(text);
    m_given.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_given;
  std::optional<std::string> m_answer;
};

TEST(KeychainQueue, CallsRunOneAtATimeInTheOrderTheyCame) {
  keychain::KeychainQueue queue(60s);
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0}, most{0};
  std::vector<std::shared_ptr<TestReply>> replies;
  for (int i = 0; i < 20; ++i) {
    auto reply = std::make_shared<TestReply>();
    replies.push_back(reply);
    queue.submit(reply, [&, i, reply] {
      most = std::max(most.load(), ++running);
      {
        std::lock_guard guard(mutex);
        order.push_back(i);
      }
      std::this_thread::yield();
      --running;
      reply->json(i);
    });
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(replies[i]->wait(), std::to_string(i));
  EXPECT_EQ(most.load(), 1);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(KeychainQueue, ACallPastItsBoundIsAnsweredAndCancelledAndSoIsEveryCallWaitingBehindIt) {
  keychain::KeychainQueue queue(300ms);
  const std::string no_answer = "error: " + std::string(keychain::no_answer_text);

  // A call that comes back only once the keyring work is cancelled (an unlock prompt nobody answers).
  std::atomic<bool> saw_cancel{false};
  auto stuck = std::make_shared<TestReply>();
  queue.submit(stuck, [&, stuck] {
    GCancellable* cancel = keychain::current_cancellable();
    ASSERT_NE(cancel, nullptr);
    for (int i = 0; i < 6000 && !g_cancellable_is_cancelled(cancel); ++i) std::this_thread::sleep_for(10ms);
    saw_cancel = g_cancellable_is_cancelled(cancel);
    stuck->json("too late");
  });
  std::atomic<bool> behind_ran{false};
  auto behind = std::make_shared<TestReply>();
  queue.submit(behind, [&, behind] {
    behind_ran = true;
    behind->json("ran");
  });

  EXPECT_EQ(stuck->wait(), no_answer);
  EXPECT_EQ(behind->wait(), no_answer);

  // The queue goes on: a call made now runs in its turn.
  auto later = std::make_shared<TestReply>();
  queue.submit(later, [later] { later->json("fine"); });
  EXPECT_EQ(later->wait(), "\"fine\"");
  EXPECT_TRUE(saw_cancel.load());
  EXPECT_FALSE(behind_ran.load()) << "a call answered while it waited never runs";
}

}  // namespace
