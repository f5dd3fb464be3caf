// Target ids, labels, which windows are offered and how a window is found again.
#include <gtest/gtest.h>

#include "capture/same_game.hpp"
#include "capture/target_id.hpp"
#include "capture/targets.hpp"

using namespace velmora::capture;

// The part before the colon only selects the kind, and the rest must be a whole decimal number of
// at most 32 bits, with one leading plus allowed. So display:4294967295 is read, while 4294967296,
// one more, gives nothing.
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
    // Ends the test at the first case where only one side has a value, because the comparisons
    // below read both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->window, c.expected->window);
      EXPECT_EQ(got->number, c.expected->number);
    }
  }
}

TEST(Labels, WindowAndDisplayTexts) {
  EXPECT_EQ(window_label("Game", "Route 1"), "Game \u2014 Route 1");
  // Without an application name the separator goes too, so the label is the bare title.
  EXPECT_EQ(window_label("", "Solo"), "Solo");
  EXPECT_EQ(window_label("Game", "  Route 1 "), "Game \u2014   Route 1 ");  // the title is not trimmed
  EXPECT_EQ(display_label(2, 1920, 1080), "Display 2 (1920 \u00d7 1080)");
}

// Blankness decides whether a title counts as missing. U+3000 followed by a letter is text, and so
// is the lone byte 0xff, which is not valid UTF-8 and must not be taken for white space.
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

// Builds a window that passes each filter of the list unless its title or application rules it
// out. Tests then change one property of it, so a missing entry points to one rule.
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

// Of the ten windows only 1, 6 and 7 are expected. Windows 2 and 3 have blank titles, 4 has none,
// 5 carries the application name Velmora, and 8, 9 and 10 each have one flag changed below.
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
  // The ids 77 and 78 differ from the positions 1 and 2, so the test can tell that the id carries
  // the display's number and the label its place in the list.
  std::vector<DisplayInfo> displays = {{77, 0, 0, 1920, 1080}, {78, 1920, 0, 1280, 1024}};

  auto list = target_list(windows, displays);
  // Compares the serialized text, so the order of entries and of keys counts as well. The raw
  // strings need the delimiter j because a label ends in a parenthesis followed by a quote, which
  // would close a plain raw string early.
  EXPECT_EQ(list.dump(), R"j([{"id":"window:1","label":"Game — Route 1"},)j"
                         R"j({"id":"window:6","label":"Solo"},)j"
                         R"j({"id":"window:7","label":"Game —   Spaced  "},)j"
                         R"j({"id":"display:77","label":"Display 1 (1920 × 1080)"},)j"
                         R"j({"id":"display:78","label":"Display 2 (1280 × 1024)"}])j");
}

// The label is the text offered earlier, and the window is what is found now. For "Pokemon Black 2
// (60 fps)" against "Pokemon Black 2 [Paused]" the bracketed states drop out and both leave
// "Pokemon Black 2", while the bare 2 stays and keeps it apart from "Pokemon Black".
TEST(SameGame, TheSameProgramAndTheTitleWithoutWhatChangesWhileAGameRuns) {
  struct Case {
    const char* label;
    WindowName window;
    bool same;
  } cases[] = {
      {"mGBA \u2014 Emerald (59.7 fps)", {"mGBA", "Emerald (60.1 fps)"}, true},
      {"mGBA \u2014 Emerald (59.7 fps)", {"mGBA", "Emerald (Paused)"}, true},
      {"mGBA \u2014 Emerald", {"mGBA", "Emerald [60 fps]"}, true},
      {"mGBA \u2014 Emerald", {"mGBA", "Emerald [PAUSED] (59.7 fps)"}, true},  // every such part at the end
      {"Game \u2014 mGBA - Pokemon Emerald (59.7 fps)", {"Game", "mGBA - Pokemon Emerald"}, true},
      {"DeSmuME \u2014 DeSmuME 0.9.13 | Platinum | 60 fps", {"DeSmuME", "DeSmuME 0.9.13 | Platinum | 58 fps"}, true},
      {"mGBA \u2014 Emerald - 59.7 fps", {"mGBA", "Emerald - 60 fps"}, true},
      {"mGBA \u2014 Emerald - 60FPS", {"mGBA", "Emerald - 57 fps"}, true},
      {"melonDS \u2014 Platinum | 100% | 16.7 ms", {"melonDS", "Platinum | 87% | 17ms"}, true},
      {"RetroArch \u2014 Crystal 2x | 60 VPS", {"RetroArch", "Crystal 1x | 58 VPS"}, true},
      {"Game \u2014 Emerald 12:34", {"Game", "Emerald 0:01"}, true},
      {"mGBA \u2014   Emerald  (60 fps) ", {"mGBA", "Emerald"}, true},  // white space does not count
      {"mGBA \u2014 Emerald\v(60 fps)", {"mGBA", "Emerald"}, true},     // nor a vertical tab
      {"Solo (60 fps)", {"", "Solo (59 fps)"}, true},                   // no application: the label is the title
      {"Emerald \u2014 Route 1", {"", "Emerald \u2014 Route 1 (60 fps)"}, true},
      {"mGBA \u2014 Pokemon Black 2 (60 fps)", {"mGBA", "Pokemon Black 2 [Paused]"}, true},
      {"mGBA \u2014 Pokemon Black", {"mGBA", "Pokemon Black 2"}, false},  // a number in a name is the name
      {"mGBA \u2014 Black Version 2 (USA)", {"mGBA", "Black Version (USA)"}, false},
      {"mGBA \u2014 Pokemon Black 2 (60 fps)", {"mGBA", "Pokemon Black (60 fps)"}, false},
      {"Emerald \u2014 Route 1", {"", "Emerald \u2014 Route 2"}, false},
      {"mGBA \u2014 Emerald", {"mGBA", "Crystal"}, false},
      {"mGBA \u2014 Emerald (60 fps)", {"mGBA", "Settings"}, false},
      {"mGBA \u2014 Emerald (60 fps)", {"mGBA", std::nullopt}, false},
      {"mGBA \u2014 Emerald (USA) (60 fps)", {"mGBA", "Emerald (Europe) (60 fps)"}, false},  // only a state
      {"mGBA \u2014 Emerald", {"VBA", "Emerald"}, false},  // another program, whatever its title
      {"mGBA \u2014 Emerald", {"mGB", "A \u2014 Emerald"}, false},
      {"mGBA \u2014 Emerald", {"", "Emerald"}, false},
      {"Emerald", {"mGBA", "Emerald"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " | " << c.window.app << " | " << c.window.title.value_or("(none)"));
    EXPECT_EQ(same_game(c.label, c.window), c.same);
  }
  // The version, the frame rate and the bracketed part with a number all go, and white space
  // shrinks to single ordinary spaces, U+3000 included. The bars stay, even the last one with
  // nothing after it.
  EXPECT_EQ(game_key("  DeSmuME 0.9.13 |\u3000Platinum | 60 fps (x64) "), "DeSmuME | Platinum |");
  // A title made only of state leaves an empty key.
  EXPECT_EQ(game_key("(60 fps)"), "");
  // A bracket that never closes is kept as part of the name.
  EXPECT_EQ(game_key("Emerald (unclosed"), "Emerald (unclosed");
  EXPECT_EQ(game_key("Emerald (a (nested) part)"), "Emerald (a (nested) part)");  // no number, no state
  // Only the speed factor goes; the single letter before it belongs to the name.
  EXPECT_EQ(game_key("Pokemon X 2x"), "Pokemon X");
}
