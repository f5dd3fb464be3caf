// A process saving the settings file in a loop is killed (SIGKILL) again and again: the file must
// always parse and hold one complete state, never older than the last one seen.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "core/reply.hpp"
#include "store_state.hpp"
#include "temp_folder.hpp"

namespace {

using velmora::core::Json;

int count_temps(const std::string& folder) {
  int n = 0;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const gchar* name = dir ? g_dir_read_name(dir) : nullptr)
    if (std::string(name) != "velmora.json") ++n;
  if (dir) g_dir_close(dir);
  return n;
}

TEST(StoreKill, KilledSavesAlwaysLeaveOneCompleteState) {
  const velmora::testing::TempFolder temp("velmora-store-kill-XXXXXX");
  ASSERT_FALSE(temp.path().empty());
  const std::string& root = temp.path();
  const std::string folder = root + "/data";
  const std::string file = folder + "/velmora.json";
  std::mt19937 random(20261216);
  long long last = 0;
  for (int round = 0; round < 60; ++round) {
    const gchar* argv[] = {VELMORA_STORE_SAVER, folder.c_str(), nullptr};
    GPid pid = 0;
    int out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                         nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr));
    // The kill comes a random moment after the saver has begun its loop of saves.
    pollfd ready{out, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 60'000), 1) << "the saver did not start in round " << round;
    close(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 40)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself in round " << round;

    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file.c_str(), &text, &size, nullptr)) {
      EXPECT_EQ(last, 0) << "the file went away after round " << round;
      continue;  // killed before its first save
    }
    Json state = Json::parse(text, text + size, nullptr, false);
    g_free(text);
    ASSERT_TRUE(state.is_object()) << "round " << round << ": the file does not parse";
    long long n = state.at("counter").get<long long>();
    EXPECT_GE(n, last) << "round " << round << ": an older state came back";
    ASSERT_EQ(state.at("blob").get<std::string>(), velmora::testing::blob_for(n))
        << "round " << round << ": torn state";
    last = n;
    // A save killed half-way leaves at most its own temporary file; the next load removes it.
    EXPECT_LE(count_temps(folder), 1) << "round " << round;
  }
  EXPECT_GT(last, 0) << "no save ever completed";
}

}  // namespace
