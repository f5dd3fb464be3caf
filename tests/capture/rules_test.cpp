// Target ids, labels, which windows are offered and how a window is found again.
#include <gtest/gtest.h>

#include "capture/target_id.hpp"
#include "capture/targets.hpp"
#include "capture/window_choice.hpp"

using namespace velmora::capture;

TEST(TargetId, ReadsKindAndNumber) {
  struct Case {
    const char* id;
    std::optional<TargetId> expected;
  } cases[] = {
      {"window:42", TargetId{true, 42}},
      {"window:+42", TargetId{true, 42}},
      {"window:007", TargetId{true, 7}},
      {"display:4294967295", TargetId{false, 4294967295u}},
      {"display:0", TargetId{false, 0}},
      {"screen:3", TargetId{false, 3}},  // any other word is a display
      {":5", TargetId{false, 5}},
      {"Window:1", TargetId{false, 1}},  // the word is compared exactly
      {"window:-1", std::nullopt},
      {"window:", std::nullopt},
      {"window", std::nullopt},
      {"window:+", std::nullopt},
      {"window:++1", std::nullopt},
      {"display:4294967296", std::nullopt},
      {"display:99999999999999999999999", std::nullopt},
      {"window: 42", std::nullopt},
      {"window:42 ", std::nullopt},
      {"window:42abc", std::nullopt},
      {"window:0x2a", std::nullopt},
      {"window:1:2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = parse_target_id(c.id);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->window, c.expected->window);
      EXPECT_EQ(got->number, c.expected->number);
    }
  }
}

TEST(Labels, WindowAndDisplayTexts) {
  EXPECT_EQ(window_label("Game", "Route 1"), "Game \u2014 Route 1");
  EXPECT_EQ(window_label("", "Solo"), "Solo");
  EXPECT_EQ(window_label("Game", "  Route 1 "), "Game \u2014   Route 1 ");  // the title is not trimmed
  EXPECT_EQ(display_label(2, 1920, 1080), "Display 2 (1920 \u00d7 1080)");
}

TEST(Labels, BlankMeansOnlyUnicodeWhiteSpace) {
  for (const char* blank : {"", "   ", "\t\n", "\u00a0", "\u3000", " \u2003\u2028 "}) {
    SCOPED_TRACE(blank);
    EXPECT_TRUE(is_blank(blank));
  }
  for (const char* text : {" a ", "\u3000x", "_", "\xff"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_blank(text));
  }
}

namespace {

WindowInfo window(std::uint32_t id, std::optional<std::string> title, std::string app = "Game") {
  WindowInfo w;
  w.id = id;
  w.title = std::move(title);
  w.app = std::move(app);
  w.normal_layer = true;
  w.on_screen = true;
  return w;
}

}  // namespace

TEST(TargetList, OffersOrdinaryTitledWindowsThenDisplays) {
  std::vector<WindowInfo> windows = {
      window(1, "Route 1"),
      window(2, "   "),
      window(3, "\u3000"),
      window(4, std::nullopt),
      window(5, "Velmora", "Velmora"),
      window(6, "Solo", ""),
      window(7, "  Spaced  "),
  };
  windows.push_back(window(8, "Panel"));
  windows.back().normal_layer = false;
  windows.push_back(window(9, "Minimised"));
  windows.back().on_screen = false;
  windows.push_back(window(10, "Mine"));
  windows.back().own = true;
  std::vector<DisplayInfo> displays = {{77, 0, 0, 1920, 1080}, {78, 1920, 0, 1280, 1024}};

  auto list = target_list(windows, displays);
  EXPECT_EQ(list.dump(), R"j([{"id":"window:1","label":"Game — Route 1"},)j"
                         R"j({"id":"window:6","label":"Solo"},)j"
                         R"j({"id":"window:7","label":"Game —   Spaced  "},)j"
                         R"j({"id":"display:77","label":"Display 1 (1920 × 1080)"},)j"
                         R"j({"id":"display:78","label":"Display 2 (1280 × 1024)"}])j");
}

TEST(SameGame, TitlesWithoutTheirNumbersAndClosingBracketsAndTheSameProgram) {
  struct Case {
    const char* label;
    WindowName window;
    bool same;
  } cases[] = {
      {"mGBA \u2014 Emerald (59.7 fps)", {"mGBA", "Emerald (60.1 fps)"}, true},
      {"mGBA \u2014 Emerald (59.7 fps)", {"mGBA", "Emerald (Paused)"}, true},
      {"mGBA \u2014 Emerald", {"mGBA", "Emerald [60 fps]"}, true},
      {"Game \u2014 mGBA - Pokemon Emerald (59.7 fps)", {"Game", "mGBA - Pokemon Emerald"}, true},
      {"DeSmuME \u2014 DeSmuME 0.9.13 | Platinum | 60 fps", {"DeSmuME", "DeSmuME 0.9.13 | Platinum | 58 fps"}, true},
      {"mGBA \u2014 Emerald - 59.7 fps", {"mGBA", "Emerald - 60 fps"}, true},
      {"mGBA \u2014   Emerald  (60 fps) ", {"mGBA", "Emerald"}, true},  // white space does not count
      {"mGBA \u2014 Emerald (a (nested) part)", {"mGBA", "Emerald"}, true},
      {"Solo (60 fps)", {"", "Solo (59 fps)"}, true},  // no application: the label is the title
      {"mGBA \u2014 Emerald", {"mGBA", "Crystal"}, false},
      {"mGBA \u2014 Emerald (60 fps)", {"mGBA", "Settings"}, false},
      {"mGBA \u2014 Emerald (60 fps)", {"mGBA", std::nullopt}, false},
      {"mGBA \u2014 Emerald (USA) (60 fps)", {"mGBA", "Emerald (Europe) (60 fps)"}, false},  // only the last part
      {"mGBA \u2014 Emerald", {"VBA", "Emerald"}, false},  // another program, whatever its title
      {"mGBA \u2014 Emerald", {"mGB", "A \u2014 Emerald"}, false},
      {"mGBA \u2014 Emerald", {"", "Emerald"}, false},
      {"Emerald", {"mGBA", "Emerald"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " | " << c.window.app << " | " << c.window.title.value_or("(none)"));
    EXPECT_EQ(same_game(c.label, c.window), c.same);
  }
  EXPECT_EQ(game_key("  DeSmuME 0.9.13 |\u3000Platinum | 60 fps (x64) "), "DeSmuME | Platinum | fps");
  EXPECT_EQ(game_key("(60 fps)"), "");
  EXPECT_EQ(game_key("Emerald (unclosed"), "Emerald (unclosed");
}

namespace {

const std::string kEmerald = "mGBA \u2014 Emerald (59.7 fps)";

WindowWatch listed_watch(std::uint32_t id, std::string label = kEmerald) {
  WindowWatch w;
  w.id = id;
  w.label = std::move(label);
  w.listed = true;
  return w;
}

WindowWatch following(std::uint32_t id, std::uint32_t window) {
  WindowWatch w = listed_watch(id);
  w.looked = true;
  w.window = window;
  return w;
}

WindowWatch lost(std::uint32_t id, std::uint64_t at, std::string label = kEmerald) {
  WindowWatch w = listed_watch(id, std::move(label));
  w.looked = true;
  w.lost_at = at;
  return w;
}

OpenWindow emerald(std::uint32_t id, std::uint64_t opened = 0, const char* title = "Emerald (60.0 fps)") {
  return {id, {"mGBA", title}, opened};
}

std::string shown(const Choice& c) {
  switch (c.found) {
    case Found::window:
      return "window " + std::to_string(c.window);
    case Found::none:
      return "none";
    case Found::ambiguous:
      break;
  }
  return "ambiguous";
}

}  // namespace

TEST(WindowChoice, TheFirstLookTakesTheWindowUnderTheSavedIdWhenItShowsTheGame) {
  // Three instances whose titles moved on while the app was closed: each now carries another
  // console's saved title. Each console takes its own window, never a sibling.
  std::vector<WindowWatch> watches = {listed_watch(1, "mGBA \u2014 Emerald (59.7 fps)"),
                                      listed_watch(2, "mGBA \u2014 Emerald (60.1 fps)"),
                                      listed_watch(3, "mGBA \u2014 Emerald (58.9 fps)")};
  const std::vector<OpenWindow> rotated = {emerald(1, 0, "Emerald (60.1 fps)"), emerald(2, 0, "Emerald (58.9 fps)"),
                                           emerald(3, 0, "Emerald (59.7 fps)"), emerald(4, 0, "Emerald (60.0 fps)")};
  for (std::size_t asking = 0; asking < 3; ++asking) {
    Decision d = decide(watches, asking, rotated);
    EXPECT_EQ(shown(d.choice), "window " + std::to_string(asking + 1));
    // Every listed watch had its first look with it.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(d.watches[i].looked);
      EXPECT_EQ(d.watches[i].window, i + 1);
    }
  }

  // Under the saved id: a settings window of the game's program, or another program's window.
  for (const OpenWindow& at_id : {OpenWindow{1, {"mGBA", "Settings"}, 0}, OpenWindow{1, {"Other", "Emerald"}, 0}}) {
    SCOPED_TRACE(*at_id.name.title);
    Decision d = decide({listed_watch(1)}, 0, {at_id});
    EXPECT_EQ(shown(d.choice), "none");
    EXPECT_TRUE(d.watches[0].looked);
    EXPECT_FALSE(d.watches[0].window);
  }
  // Nothing at the id: after a restart any one window of the game that nobody follows is taken.
  EXPECT_EQ(shown(decide({listed_watch(1), following(2, 2)}, 0, {emerald(2), emerald(5)}).choice), "window 5");
}

TEST(WindowChoice, AWatchWhoseWindowWasDestroyedTakesOnlyAWindowOpenedSinceThatNobodyElseCouldTake) {
  struct Case {
    const char* what;
    std::vector<WindowWatch> watches;  // the first one asks
    std::vector<OpenWindow> windows;
    std::string found;
  } cases[] = {
      {"siblings followed by other consoles, and one played by hand, all opened before",
       {lost(1, 10), following(2, 2), following(3, 3)},
       {emerald(2), emerald(3), emerald(4, 5)},
       "none"},
      {"a sibling opened since, followed by another console",
       {lost(1, 10), following(2, 12)},
       {emerald(12, 11)},
       "none"},
      {"the game opened again with another frame rate",
       {lost(1, 10), following(2, 2)},
       {emerald(2), emerald(4), emerald(12, 11, "Emerald (31.2 fps)")},
       "window 12"},
      {"the game opened again under the old id", {lost(1, 10)}, {emerald(1, 11)}, "window 1"},
      {"a settings window under the old id", {lost(1, 10)}, {{1, {"mGBA", "Settings"}, 11}}, "none"},
      {"another program's window", {lost(1, 10)}, {{12, {"VBA", "Emerald"}, 11}}, "none"},
      {"two windows of the game opened since", {lost(1, 10)}, {emerald(12, 11), emerald(13, 14)}, "ambiguous"},
      {"another console without a window could take it too",
       {lost(1, 10), lost(2, 12)},
       {emerald(12, 13)},
       "ambiguous"},
      {"another console lost its window after this one opened",
       {lost(1, 10), lost(2, 12)},
       {emerald(12, 11)},
       "window 12"},
      {"another console that never had one",
       {lost(1, 10),
        [] {
          WindowWatch w = listed_watch(2);
          w.looked = true;
          return w;
        }()},
       {emerald(12, 11)},
       "ambiguous"},
      {"another console of another game",
       {lost(1, 10), lost(2, 5, "mGBA \u2014 Crystal")},
       {emerald(12, 11)},
       "window 12"},
      {"a watch only asked for does not compete",
       {lost(1, 10),
        [] {
          WindowWatch w = lost(2, 10);
          w.listed = false;
          return w;
        }()},
       {emerald(12, 11)},
       "window 12"},
      {"a watch saved for the same id does not compete", {lost(1, 10), lost(1, 10)}, {emerald(12, 11)}, "window 12"},
      {"a watch saved for the same id shares its window",
       {lost(1, 10), following(1, 12)},
       {emerald(12, 11), emerald(13, 14)},
       "window 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(decide(c.watches, 0, c.windows).choice), c.found);
  }
}

TEST(WindowChoice, WatchesSavedForOneIdShareTheirWindow) {
  // Two consoles on one window: both take it at the first look, and both the game opened again.
  const std::vector<WindowWatch> both = {listed_watch(1), listed_watch(1, "mGBA \u2014 Emerald (60.4 fps)")};
  Decision first = decide(both, 1, {emerald(1, 0, "Emerald (57 fps)")});
  EXPECT_EQ(shown(first.choice), "window 1");
  EXPECT_EQ(first.watches[0].window, 1u);

  std::vector<WindowWatch> gone = {lost(1, 10), lost(1, 10)};
  const std::vector<OpenWindow> again = {emerald(12, 11)};
  Decision one = decide(gone, 0, again);
  EXPECT_EQ(shown(one.choice), "window 12");
  EXPECT_EQ(one.watches[0].window, 12u);
  EXPECT_EQ(shown(decide(one.watches, 1, again).choice), "window 12");
  // A window followed by a watch saved for another id is never taken.
  EXPECT_EQ(shown(decide({lost(2, 10), following(1, 12)}, 0, again).choice), "none");
}
