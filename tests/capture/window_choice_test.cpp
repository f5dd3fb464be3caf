// Which window each watch takes, from the evidence of its instance.
#include "capture/window_choice.hpp"

#include <gtest/gtest.h>

using namespace velmora::capture;

namespace {

const std::string kBoot = "boot-1";
const std::string kEmerald = "mGBA \u2014 Emerald (59.7 fps)";

// A process of this boot, started at `started` ms, run with command line `command`.
Process process(std::uint32_t pid, std::uint64_t started, const std::string& command) {
  return {{kBoot, pid, started}, {"mgba", command}, "digest of " + command};
}

// A watch of the app that saved the evidence of `saved`, seen last at `seen`.
WindowWatch watch(std::uint32_t id, const Process& saved, std::uint64_t seen, std::string label = kEmerald) {
  WindowWatch w;
  w.id = id;
  w.label = std::move(label);
  w.evidence = {saved.identity, saved.digest, Moment{kBoot, seen}};
  w.listed = true;
  return w;
}

// A watch of the app that saved nothing of its instance (saved before that was kept).
WindowWatch bare(std::uint32_t id, std::string label = kEmerald) {
  WindowWatch w;
  w.id = id;
  w.label = std::move(label);
  w.listed = true;
  return w;
}

OpenWindow emerald(std::uint32_t id, std::optional<Process> owner, const char* title = "Emerald (60.0 fps)") {
  return {id, {"mGBA", title}, 0, std::move(owner)};
}

std::string shown(const Choice& c) {
  switch (c.found) {
    case Found::window:
      return "window " + std::to_string(c.window);
    case Found::none:
      return "none";
    case Found::ambiguous:
      return "ambiguous";
    case Found::unproven:
      break;
  }
  return "unproven";
}

// What each watch of `watches` finds, asked one after the other, each search keeping what the
// ones before took.
std::vector<std::string> each_finds(std::vector<WindowWatch> watches, const std::vector<OpenWindow>& windows) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    Decision d = decide(watches, i, windows);
    found.push_back(shown(d.choice));
    watches = std::move(d.watches);
  }
  return found;
}

// Three emulators run with their own save files, consoles 1 to 3 on them (ids 1 to 3), and a
// fourth one played by hand; all seen last at 1000.
const Process kOne = process(101, 100, "one.sav"), kTwo = process(102, 110, "two.sav"),
              kThree = process(103, 120, "three.sav"), kByHand = process(104, 130, "hand.sav");

}  // namespace

TEST(WindowChoice, AfterARestartOfTheAppEachWatchTakesTheWindowOfItsOwnProcess) {
  const std::vector<WindowWatch> consoles = {watch(1, kOne, 1000), watch(2, kTwo, 1000), watch(3, kThree, 1000)};
  // The titles moved on while the app was closed: each carries another console's saved title.
  const std::vector<OpenWindow> open = {emerald(1, kOne, "Emerald (60.1 fps)"), emerald(2, kTwo, "Emerald (58.9 fps)"),
                                        emerald(3, kThree, "Emerald (59.7 fps)"), emerald(4, kByHand)};
  EXPECT_EQ(each_finds(consoles, open), (std::vector<std::string>{"window 1", "window 2", "window 3"}));
  // A search decides for every listed watch without a window at once.
  Decision d = decide(consoles, 2, open);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(d.watches[i].window, i + 1);

  // The process made its window anew (a switch to full screen): found under its new id.
  EXPECT_EQ(shown(decide({watch(1, kOne, 1000)}, 0, {emerald(9, kOne), emerald(4, kByHand)}).choice), "window 9");
  // The window under the saved id is another process's now: never taken for the watch's own.
  EXPECT_EQ(shown(decide({watch(1, kOne, 1000)}, 0, {emerald(1, kByHand)}).choice), "none");
}

TEST(WindowChoice, AfterTheEmulatorsRestartEachWatchFindsItsInstanceByItsCommandLine) {
  const std::vector<WindowWatch> consoles = {watch(1, kOne, 1000), watch(2, kTwo, 1000), watch(3, kThree, 1000)};
  // Restarted in the reverse order, after the app last saw them: the X server handed the ids out
  // again, each to another instance.
  const std::vector<OpenWindow> reversed = {emerald(1, process(203, 2000, "three.sav")),
                                            emerald(2, process(202, 2010, "two.sav")),
                                            emerald(3, process(201, 2020, "one.sav")), emerald(4, kByHand)};
  EXPECT_EQ(each_finds(consoles, reversed), (std::vector<std::string>{"window 3", "window 2", "window 1"}));

  // One command line for every instance: nothing tells them apart, and none is a guess.
  const std::vector<WindowWatch> alike = {watch(1, process(101, 100, "emerald.gba"), 1000),
                                          watch(2, process(102, 110, "emerald.gba"), 1000),
                                          watch(3, process(103, 120, "emerald.gba"), 1000)};
  const std::vector<OpenWindow> restarted = {
      emerald(1, process(203, 2000, "emerald.gba")), emerald(2, process(202, 2010, "emerald.gba")),
      emerald(3, process(201, 2020, "emerald.gba")), emerald(4, process(104, 130, "emerald.gba"))};
  EXPECT_EQ(each_finds(alike, restarted), (std::vector<std::string>{"ambiguous", "ambiguous", "ambiguous"}));
}

TEST(WindowChoice, EvidenceDecidesOrTheHunterChooses) {
  struct Case {
    const char* what;
    std::vector<WindowWatch> watches;  // the first one asks
    std::vector<OpenWindow> windows;
    std::string found;
  } cases[] = {
      {"its window closed while the app was away; the one played by hand ran beside it all along",
       {watch(1, kOne, 1000)},
       {emerald(4, kByHand)},
       "none"},
      {"the same, when the one played by hand has its command line",
       {watch(1, kOne, 1000)},
       {emerald(4, process(104, 130, "one.sav"))},
       "none"},
      {"its emulator started again with another command line, the only new one",
       {watch(1, kOne, 1000), watch(2, kTwo, 1000)},
       {emerald(5, process(201, 2000, "other.sav")), emerald(2, kTwo), emerald(4, kByHand)},
       "window 5"},
      {"a new one that another console without its window could be too",
       {watch(1, kOne, 1000), watch(2, kTwo, 1000)},
       {emerald(5, process(201, 2000, "other.sav")), emerald(4, kByHand)},
       "ambiguous"},
      {"a new one that a console which saved nothing could be too",
       {watch(1, kOne, 1000), bare(2)},
       {emerald(5, process(201, 2000, "other.sav"))},
       "ambiguous"},
      {"its command line, but another console without a window saved it too",
       {watch(1, kOne, 1000), watch(2, process(102, 110, "one.sav"), 1000)},
       {emerald(5, process(201, 2000, "one.sav"))},
       "ambiguous"},
      {"its command line; another console without a window ran another",
       {watch(1, kOne, 1000), watch(2, kTwo, 1000)},
       {emerald(5, process(201, 2000, "one.sav"))},
       "window 5"},
      {"a watch that saved nothing, and one window of its game", {bare(1)}, {emerald(1, kOne)}, "unproven"},
      {"a watch that saved nothing, and two", {bare(1)}, {emerald(1, kOne), emerald(2, kTwo)}, "ambiguous"},
      {"a window whose process can't be known, after a restart of the app",
       {watch(1, kOne, 1000)},
       {emerald(5, std::nullopt)},
       "unproven"},
      {"another game of the same program (Black, Black 2)",
       {watch(1, kOne, 1000, "mGBA \u2014 Pokemon Black (60 fps)")},
       {emerald(5, process(201, 2000, "one.sav"), "Pokemon Black 2 (60 fps)")},
       "none"},
      {"two consoles that saved the same process share its window",
       {watch(1, kOne, 1000), watch(1, kOne, 1000)},
       {emerald(7, kOne)},
       "window 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(decide(c.watches, 0, c.windows).choice), c.found);
  }
}

TEST(WindowChoice, WhileTheAppRunsAWindowCountsFromWhenItWasOpened) {
  WindowWatch lost = watch(1, kOne, 1000);
  lost.evidence = {std::nullopt, std::nullopt, Moment{kBoot, 1000}};  // a window of another machine's
  lost.lost_at = 10;
  OpenWindow before = emerald(4, std::nullopt), since = emerald(5, std::nullopt);
  before.opened = 5;
  since.opened = 11;
  EXPECT_EQ(shown(decide({lost}, 0, {before}).choice), "none");
  EXPECT_EQ(shown(decide({lost}, 0, {before, since}).choice), "window 5");

  // A sibling started after the watch last saw its window alive, but opened before that window was
  // destroyed: another instance, whatever its start.
  WindowWatch known = watch(1, kOne, 1000);
  known.lost_at = 10;
  OpenWindow sibling = emerald(4, process(104, 1050, "hand.sav"));
  sibling.opened = 8;
  EXPECT_EQ(shown(decide({known}, 0, {sibling}).choice), "none");
  sibling.opened = 12;
  EXPECT_EQ(shown(decide({known}, 0, {sibling}).choice), "window 4");
}

TEST(WindowChoice, AWindowJustChosenIsTheOneUnderItsId) {
  WindowWatch chosen;
  chosen.id = 2;
  chosen.label = kEmerald;
  chosen.chosen = true;
  WindowWatch other = watch(2, kTwo, 1000);
  other.window = 2;  // another console follows it: choosing it is how it is moved
  EXPECT_EQ(shown(decide({chosen, other}, 0, {emerald(2, kTwo)}).choice), "window 2");
  EXPECT_EQ(shown(decide({chosen}, 0, {{2, {"mGBA", "Settings"}, 0, kTwo}}).choice), "none");
  // A console's watch is never taken as a choice: without evidence it asks.
  WindowWatch console = bare(2);
  console.listed = false;
  EXPECT_EQ(shown(decide({console}, 0, {emerald(2, kTwo)}).choice), "unproven");
}
