/*
 * Builds tray menus from small hand-made states and checks the entries by their fixed positions.
 * Positions 0 to 3 are the counting, timer and auto entries, 4 is the hunt submenu, 5 a separator,
 * and 6 and 7 open and quit. Inserting an entry therefore shifts the indexes used in these tests.
 */
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using K = tray::MenuEntry::Kind;

namespace {
tray::TrayState state(std::optional<std::string> current, std::vector<tray::TrayHunt> hunts = {}, bool timer = false,
                      bool autoOn = false) {
  tray::TrayState s;
  s.title = "";
  s.current = std::move(current);
  s.hunts = std::move(hunts);
  s.timer_running = timer;
  s.auto_on = autoOn;
  return s;
}
}  // namespace

TEST(TrayMenu, ItemsInOrderWithTheirIdsAndTexts) {
  auto menu = tray::build_menu(state("h1", {{"h1", "Pikachu"}, {"h2", "Eevee"}}));
  ASSERT_EQ(menu.size(), 8u);
  // The submenu and the separator have no id of their own; a hunt's id is "select:" followed by
  // the hunt's id.
  const char* ids[] = {"up", "down", "timer", "auto", "", "", "open", "quit"};
  const char* texts[] = {"Count up",    "Count down", "Start timer",  "Turn auto counting on",
                         "Switch hunt", "",           "Open Velmora", "Quit Velmora"};
  for (std::size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].id, ids[i]) << i;
    EXPECT_EQ(menu[i].text, texts[i]) << i;
  }
  EXPECT_EQ(menu[4].kind, K::submenu);
  EXPECT_EQ(menu[5].kind, K::separator);
  ASSERT_EQ(menu[4].children.size(), 2u);
  EXPECT_EQ(menu[4].children[0].id, "select:h1");
  EXPECT_EQ(menu[4].children[0].text, "\u2713 Pikachu");
  EXPECT_EQ(menu[4].children[1].id, "select:h2");
  EXPECT_EQ(menu[4].children[1].text, "Eevee");
}

TEST(TrayMenu, EnabledStatesFollowTheCurrentHuntAndTheHuntList) {
  auto none = tray::build_menu(state(std::nullopt));
  EXPECT_FALSE(none[0].enabled);
  EXPECT_FALSE(none[1].enabled);
  EXPECT_FALSE(none[2].enabled);
  // Auto counting can be switched without a current hunt, unlike counting and the timer.
  EXPECT_TRUE(none[3].enabled);
  EXPECT_FALSE(none[4].enabled);  // no hunts: shown, disabled and empty
  EXPECT_TRUE(none[4].children.empty());
  EXPECT_TRUE(none[6].enabled);
  EXPECT_TRUE(none[7].enabled);

  // A current hunt that is in no entry still enables counting; nothing carries the check mark.
  auto stray = tray::build_menu(state("zz", {{"a", "A"}}));
  EXPECT_TRUE(stray[0].enabled && stray[1].enabled && stray[2].enabled);
  EXPECT_EQ(stray[4].children[0].text, "A");
}

TEST(TrayMenu, TogglesAndDuplicateIds) {
  // The check mark goes by id, not by position, so two hunts sharing the current id both carry it,
  // and both entries send the same id.
  auto m = tray::build_menu(state("d", {{"d", "One"}, {"d", "Two"}}, true, true));
  EXPECT_EQ(m[2].text, "Pause timer");
  EXPECT_EQ(m[3].text, "Turn auto counting off");
  EXPECT_EQ(m[4].children[0].text, "\u2713 One");
  EXPECT_EQ(m[4].children[1].text, "\u2713 Two");
  EXPECT_EQ(m[4].children[1].id, "select:d");
}
