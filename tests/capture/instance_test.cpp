// The evidence of a window's instance: how it is saved and read back, when it is saved again, and
// what /proc tells of a process.
#include "capture/instance.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/process.hpp"

using namespace velmora::capture;
using velmora::core::Json;

TEST(Instance, SavedAndReadBack) {
  const Evidence known{Identity{"boot-1", 4242, 1500}, "abc", Moment{"boot-1", 9000}};
  EXPECT_EQ(instance_json(known).dump(), R"({"boot":"boot-1","pid":4242,"started":1500,"command":"abc","seen":9000})");
  EXPECT_EQ(read_instance(instance_json(known)), known);
  const Evidence unknown{std::nullopt, std::nullopt, Moment{"boot-1", 9000}};  // a window of another machine
  EXPECT_EQ(instance_json(unknown).dump(), R"({"boot":"boot-1","pid":null,"started":null,"command":null,"seen":9000})");
  EXPECT_EQ(read_instance(instance_json(unknown)), unknown);

  for (const char* bad : {"null", "[]", R"({"seen":1})", R"({"boot":"b"})", R"({"boot":"","seen":1})",
                          R"({"boot":"b","seen":-1})", R"({"boot":"b","seen":1.5})", R"({"boot":7,"seen":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_instance(Json::parse(bad)));
  }
  // A process named in part, or by pid 0, is not known.
  EXPECT_FALSE(read_instance(Json::parse(R"({"boot":"b","seen":1,"pid":5})"))->process);
  EXPECT_FALSE(read_instance(Json::parse(R"({"boot":"b","seen":1,"pid":0,"started":3})"))->process);
  EXPECT_FALSE(read_instance(Json::parse(R"({"boot":"b","seen":1,"pid":4294967296,"started":3})"))->process);
}

TEST(Instance, SavedAgainWhenItNamesAnotherInstanceOrIsOld) {
  const Identity p{"boot-1", 10, 100};
  const Evidence saved{p, "abc", Moment{"boot-1", 5000}};
  auto now = [&](std::uint64_t ms, Identity process = {"boot-1", 10, 100}, std::string digest = "abc") {
    return Evidence{process, digest, Moment{process.boot, ms}};
  };
  struct Case {
    const char* what;
    std::optional<Evidence> saved;
    Evidence now;
    std::optional<Moment> newest_window;
    bool due;
  } cases[] = {
      {"nothing saved", std::nullopt, now(6000), std::nullopt, true},
      {"the same, a moment later", saved, now(6000), std::nullopt, false},
      {"a minute later", saved, now(5000 + kSeenRefreshMs + 1), std::nullopt, true},
      {"another process", saved, now(6000, {"boot-1", 11, 100}), std::nullopt, true},
      {"another command line", saved, now(6000, p, "abd"), std::nullopt, true},
      {"another boot", saved, now(6000, {"boot-2", 10, 100}), std::nullopt, true},
      {"a window opened since it was saved", saved, now(6000), Moment{"boot-1", 5500}, true},
      {"a window opened before", saved, now(6000), Moment{"boot-1", 4000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save_due(c.saved, c.now, c.newest_window), c.due);
  }
}

TEST(Instance, StartedAfterOnTheSameBootOrALaterOne) {
  EXPECT_TRUE(started_after({"b1", 1, 200}, {"b1", 100}));
  EXPECT_FALSE(started_after({"b1", 1, 80}, {"b1", 100}));
  // A start is counted in hundredths of a second: one counted at 100 may be as late as 109.
  EXPECT_TRUE(started_after({"b1", 1, 100}, {"b1", 105}));
  EXPECT_FALSE(started_after({"b1", 1, 100}, {"b1", 110}));
  EXPECT_TRUE(started_after({"b2", 1, 5}, {"b1", 100}));
}

TEST(Process, StatAndCommandLineAreRead) {
  // A command name may hold spaces and parentheses; the fields count from its last ')'.
  std::string stat = "4242 (a (b) c) S";
  for (int field = 4; field <= 21; ++field) stat += " " + std::to_string(field);
  EXPECT_EQ(start_ticks(stat + " 987654 23 24\n"), 987654u);
  EXPECT_EQ(start_ticks(stat), std::nullopt);
  EXPECT_EQ(start_ticks(stat + " 12x 23"), std::nullopt);
  EXPECT_EQ(start_ticks("no name"), std::nullopt);

  using Args = std::vector<std::string>;
  EXPECT_EQ(command_arguments(std::string("mgba-qt\0/roms/my game.gba\0", 26)), (Args{"mgba-qt", "/roms/my game.gba"}));
  EXPECT_EQ(command_arguments(std::string("a\0\0b", 4)), (Args{"a", "", "b"}));
  EXPECT_EQ(command_arguments(""), Args{});
  // Arguments are told apart, not run together.
  EXPECT_NE(command_digest({"mgba", "a b"}), command_digest({"mgba", "a", "b"}));
  EXPECT_EQ(command_digest({"mgba", "a"}).size(), 64u);

  // This very process, as the system tells it.
  const auto self = read_process(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(self);
  EXPECT_EQ(self->identity.pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_FALSE(self->command.empty());
  EXPECT_EQ(self->identity.boot, now_moment().boot);
  EXPECT_LE(self->identity.started, now_moment().ms);
  EXPECT_EQ(read_process(static_cast<std::uint32_t>(getpid()))->identity, self->identity);
}
