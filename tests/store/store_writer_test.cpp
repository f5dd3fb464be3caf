// The settings store's writer thread, on real files: the asking thread never waits for a write,
// a save that has not begun gives way to a later one of the same file, every caller hears the
// outcome of the write that holds its values, and the store knows which of its values are on disk.
// The writer is held between two writes by the test's own hand-over of outcomes, as a disk that
// hangs would hold it.
#include "shell/services/store_writer.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/services/store_resources.hpp"
#include "temp_folder.hpp"

namespace {

using velmora::core::Json;
using velmora::shell::store::StoreResources;
using velmora::shell::store::Writer;
using Outcome = std::optional<std::string>;

// Hands the writer's outcomes over at once, on the writer's thread, until `hold` is set: the
// writer then waits at its next outcome until `let_go`, as it would in a write that hangs.
class Gate {
 public:
  Writer::Post post() {
    return [this](const std::function<void()>& done) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --waiting_;
      lock.unlock();
      done();
    };
  }
  void hold() {
    std::lock_guard guard(mutex_);
    held_ = true;
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ > 0; });
  }
  void let_go() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
};

class StoreWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    folder_ = root_ + "/app.velmora.Velmora";
  }
  std::string file(const std::string& name = "velmora.json") const { return folder_ + "/" + name; }
  Json read(const std::string& name = "velmora.json") const {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file(name).c_str(), &text, &size, nullptr)) return Json();
    Json j = Json::parse(text, text + size, nullptr, false);
    g_free(text);
    return j;
  }

  velmora::testing::TempFolder temp_{"velmora-writer-XXXXXX"};
  std::string root_, folder_;
  Gate gate_;
};

TEST_F(StoreWriterTest, SavesWaitingBehindAWriteGiveWayToTheLatestAndAllHearItsOutcome) {
  Writer writer(gate_.post());
  std::promise<Outcome> first;
  gate_.hold();
  writer.save(file(), {{"n", 1}}, {}, [&](const Outcome& o) { first.set_value(o); });
  gate_.wait_until_held();
  EXPECT_FALSE(writer.wait_idle(std::chrono::milliseconds(50))) << "a write is held";

  // Asked for while the writer is held: none of these waits for it.
  std::vector<std::pair<int, Json>> heard;
  std::mutex heard_mutex;
  for (int n = 2; n <= 4; ++n)
    writer.save(file(), {{"n", n}}, {}, [&, n](const Outcome& o) {
      std::lock_guard guard(heard_mutex);
      heard.emplace_back(n, o ? Json(*o) : read());
    });
  writer.save(file("other.json"), {{"m", 1}}, {}, nullptr);
  gate_.let_go();
  EXPECT_EQ(first.get_future().get(), std::nullopt);
  ASSERT_TRUE(writer.wait_idle(std::chrono::seconds(30)));

  // One write of the latest state: the callers of 2, 3 and 4 each found 4 on disk when told.
  ASSERT_EQ(heard.size(), 3u);
  for (const auto& [n, on_disk] : heard) EXPECT_EQ(on_disk, Json({{"n", 4}})) << "the caller of " << n;
  EXPECT_EQ(read(), Json({{"n", 4}}));
  EXPECT_EQ(read("other.json"), Json({{"m", 1}})) << "another file is a write of its own";
}

TEST_F(StoreWriterTest, AFailedWriteTellsItsCallerAndTheStoreSavesItsValuesAgainLater) {
  Writer writer([](const std::function<void()>& done) { done(); });
  StoreResources store(folder_, velmora::shell::store::Clock::now, &writer);
  const Json rid = *store.call("load", {{"path", "velmora.json"}});
  store.call("set", {{"rid", rid}, {"key", "queue:u"}, {"value", {{"h", 3}}}});
  // The data folder cannot be made: a file stands in its place.
  ASSERT_TRUE(g_file_set_contents(folder_.c_str(), "x", 1, nullptr));
  std::promise<Outcome> saved;
  ASSERT_TRUE(store.call("save", {{"rid", rid}}, [&](const Json&, const Outcome& o) { saved.set_value(o); }));
  const Outcome failure = saved.get_future().get();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("couldn't make its data folder"), std::string::npos) << *failure;

  // The folder is there again: the values never written go on the way out.
  g_unlink(folder_.c_str());
  store.save_all();
  ASSERT_TRUE(writer.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(read(), Json({{"queue:u", {{"h", 3}}}}));
  // Saved since: nothing is written again.
  g_unlink(file().c_str());
  store.save_all();
  ASSERT_TRUE(writer.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(read(), Json());
}

TEST_F(StoreWriterTest, AChangeMadeWhileItsSaveIsWrittenIsSavedOnTheWayOut) {
  Writer writer(gate_.post());
  StoreResources store(folder_, velmora::shell::store::Clock::now, &writer);
  const Json rid = *store.call("load", {{"path", "velmora.json"}});
  store.call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  gate_.hold();
  std::promise<Outcome> saved;
  store.call("save", {{"rid", rid}}, [&](const Json&, const Outcome& o) { saved.set_value(o); });
  gate_.wait_until_held();
  store.call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  gate_.let_go();
  EXPECT_EQ(saved.get_future().get(), std::nullopt);
  EXPECT_EQ(read(), Json({{"a", 1}}));
  store.save_all();
  ASSERT_TRUE(writer.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(read(), Json({{"a", 1}, {"b", 2}}));
}

}  // namespace
