// Target ids, labels, which windows are offered and how a window is found again.
#include <gtest/gtest.h>

#include <map>

#include "capture/target_id.hpp"
#include "capture/targets.hpp"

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

TEST(FindWindow, ByIdWithItsLabelThenByLabelThenAtFirstByIdAndApplication) {
  const std::vector<std::uint32_t> ids = {10, 11, 12, 13, 14, 15};
  std::map<std::uint32_t, std::optional<WindowName>> names = {
      {10, WindowName{"Game", "Route 2"}},
      {11, std::nullopt},  // gone while the list was read
      {12, WindowName{"Game", "Route 1"}},
      {13, WindowName{"Game", "Route 1"}},
      {14, WindowName{"mGBA", "Emerald (59.7 fps)"}},
      {15, WindowName{"", "Lonely"}},
  };
  auto name_of = [&](std::uint32_t id) { return names.at(id); };

  struct Case {
    std::uint32_t id;
    std::optional<std::string> label;
    bool first_look;
    std::optional<std::uint32_t> found;
  } cases[] = {
      {10, "Game \u2014 Route 2", false, 10u},  // the id, carrying its label
      {10, std::nullopt, false, 10u},           // no label saved: the id alone
      {10, "", false, 10u},
      {11, std::nullopt, false, 11u},
      {99, std::nullopt, true, std::nullopt},
      {99, "", true, std::nullopt},
      {10, "Game \u2014 Route 1", false, 12u},  // the id names another window: the first with the label
      {11, "Game \u2014 Route 1", false, 12u},
      {99, "Game \u2014 Route 1", true, 12u},
      {13, "Game \u2014 Route 1", false, 13u},  // of two with the label, the one at the id
      {15, "Lonely", false, 15u},               // a label that is the title alone
      // The title changed: the same application at the id, on the first look only.
      {14, "mGBA \u2014 Emerald (60.0 fps)", true, 14u},
      {14, "mGBA \u2014 Emerald (60.0 fps)", false, std::nullopt},
      {14, "mGBAx \u2014 Emerald", true, std::nullopt},  // another application's name
      {14, "mGBA", true, std::nullopt},
      {15, "Lonely (paused)", true, std::nullopt},  // no application to go by
      {10, "mGBA \u2014 Emerald (60.0 fps)", true, std::nullopt},
      {99, "mGBA \u2014 Emerald (60.0 fps)", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.label.value_or("(none)") << " " << c.first_look);
    EXPECT_EQ(find_window(ids, c.id, c.label, c.first_look, name_of), c.found);
  }
}
