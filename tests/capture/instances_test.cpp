// Several instances of one game, each a test window of a process of its own (its own pid, and a
// command line that names its colour, as an emulator's names its save file), through restarts of
// the app and of the emulators: each console counts its own instance or says which choice the
// hunter must make, never a sibling.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "capture/x11.hpp"
#include "test_windows.hpp"

using namespace velmora;
using namespace velmora::test;
namespace texts = capture::x11::texts;

namespace {

const std::string kTitle = "Emerald (60.0 fps)", kLabel = "mGBA \u2014 Emerald (60.0 fps)";
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kGrey{128, 128, 128};

std::string hex(const Rgb& c) {
  char out[7];
  std::snprintf(out, sizeof out, "%02x%02x%02x", c[0], c[1], c[2]);
  return out;
}

// An emulator showing the game, painted in `colour`; its command line names the colour.
std::unique_ptr<TestWindow> emulator(const Rgb& colour, const std::string& title = kTitle) {
  return std::make_unique<TestWindow>(std::vector<std::string>{"--title", title, "--class", "mGBA", "--size", "320x180",
                                                               "--pattern", "solid:" + hex(colour)});
}

// A console's watch as the app saves it.
struct Console {
  std::string id;
  std::uint32_t window = 0;
  std::string label;
  std::optional<capture::Evidence> evidence;
};

// The app while it runs: connections of its own, nothing followed at first, and its consoles.
struct App {
  std::unique_ptr<capture::x11::Session> session = capture::x11::Session::open();
  std::unique_ptr<capture::x11::Follower> follower = capture::x11::Follower::open();

  explicit App(const std::vector<Console>& consoles) {
    if (!session || !follower) throw std::runtime_error("no X display");
    set(consoles);
  }
  void set(const std::vector<Console>& consoles) {
    std::vector<capture::x11::ListedWatch> watches;
    watches.reserve(consoles.size());
    for (const auto& c : consoles) watches.push_back({c.id, c.window, c.label, c.evidence});
    follower->set_watches(std::move(watches));
  }
  Rgb middle(const Console& c) {
    return decode_frame(capture::x11::frame(*session, *follower, target(c), c.label, 64, c.id)).rgb(32, 18);
  }
  std::string error(const Console& c) {
    return error_of([&] { middle(c); });
  }
  // What the setup saves when the hunter chooses the window from the list.
  Console choose(const std::string& console, const TestWindow& window) {
    const auto now = capture::x11::target_of(*session, *follower, window.target(), kLabel);
    if (!now || !now->evidence) throw std::runtime_error("the chosen window was not found");
    return {console, window.id(), kLabel, now->evidence};
  }
  // What the console saves of the window it follows now, when the shell says it should.
  std::optional<capture::TargetNow> followed(const Console& c) {
    return capture::x11::target_of(*session, *follower, target(c), c.label, c.id);
  }
  static std::string target(const Console& c) { return "window:" + std::to_string(c.window); }
};

std::set<std::uint32_t> ids_of(const std::vector<std::unique_ptr<TestWindow>>& windows) {
  std::set<std::uint32_t> ids;
  for (const auto& w : windows) ids.insert(w->id());
  return ids;
}

}  // namespace

TEST(Instances, EveryEmulatorRestartedInTheReverseOrderIsFoundByItsCommandLine) {
  const std::vector<Rgb> colours = {kRed, kGreen, kBlue};
  std::vector<std::unique_ptr<TestWindow>> games;
  games.reserve(colours.size());
  for (const auto& colour : colours) games.push_back(emulator(colour));
  const auto by_hand = emulator(kWhite);

  std::vector<Console> consoles;
  {
    App first({});
    for (std::size_t n = 0; n < games.size(); ++n) consoles.push_back(first.choose("c" + std::to_string(n), *games[n]));
    first.set(consoles);
    for (std::size_t n = 0; n < games.size(); ++n) EXPECT_PRED3(near, first.middle(consoles[n]), colours[n], 0);
  }  // the app ends

  const std::set<std::uint32_t> before = ids_of(games);
  for (auto& game : games) game->kill();
  games.clear();
  for (std::size_t n = colours.size(); n-- > 0;) games.push_back(emulator(colours[n]));
  // The X server handed the freed ids out again, each to another instance.
  ASSERT_EQ(ids_of(games), before);
  ASSERT_NE(games.front()->id(), consoles[2].window);

  App second(consoles);
  for (std::size_t n : {1, 0, 2}) {
    SCOPED_TRACE(n);
    EXPECT_PRED3(near, second.middle(consoles[n]), colours[n], 0);
    const auto now = second.followed(consoles[n]);
    ASSERT_TRUE(now && now->evidence);
    EXPECT_TRUE(now->save);  // another process now: the console saves it
    EXPECT_NE(now->evidence->process, consoles[n].evidence->process);
    EXPECT_EQ(now->evidence->digest, consoles[n].evidence->digest);
  }
}

TEST(Instances, WithOneCommandLineForEveryInstanceEachConsoleAsksAndNoneTakesASibling) {
  std::vector<std::unique_ptr<TestWindow>> games;
  games.reserve(3);
  for (int n = 0; n < 3; ++n) games.push_back(emulator(kGrey));
  const auto by_hand = emulator(kGrey);
  std::vector<Console> consoles;
  {
    App first({});
    for (std::size_t n = 0; n < games.size(); ++n) consoles.push_back(first.choose("c" + std::to_string(n), *games[n]));
  }
  for (auto& game : games) game->kill();
  games.clear();
  for (int n = 0; n < 3; ++n) games.push_back(emulator(kGrey));

  App second(consoles);
  for (const auto& console : consoles) EXPECT_EQ(second.error(console), texts::ambiguous);
  // The hunter chooses the first console's window under Set up: it counts that one; the others
  // still ask.
  consoles[0] = second.choose("c0", *games[1]);
  second.set(consoles);
  EXPECT_PRED3(near, second.middle(consoles[0]), kGrey, 0);
  EXPECT_EQ(second.followed(consoles[0])->target.id, games[1]->target());
  for (std::size_t n : {1, 2}) EXPECT_EQ(second.error(consoles[n]), texts::ambiguous);
}

TEST(Instances, AWindowClosedWhileTheAppWasAwayIsNotReplacedByTheOnePlayedByHand) {
  auto game = emulator(kRed);
  const auto by_hand = emulator(kWhite);
  Console console;
  {
    App first({});
    console = first.choose("c0", *game);
  }
  game->kill();

  // A watch saved before the app kept any evidence asks; the one that saved its instance knows
  // the window played by hand ran beside its own.
  Console old{"c1", by_hand->id(), kLabel, std::nullopt};
  App second({console, old});
  EXPECT_EQ(second.error(console), texts::no_window);
  EXPECT_EQ(second.error(old), texts::unproven);
  EXPECT_FALSE(second.followed(console));
  second.set({console});
  EXPECT_EQ(second.error(console), texts::no_window);

  // The emulator started again with its save file: the console's own instance.
  const auto again = emulator(kRed);
  EXPECT_PRED3(near, second.middle(console), kRed, 0);
  EXPECT_EQ(second.followed(console)->target.id, again->target());
}

TEST(Instances, EveryConsoleKeepsCountingItsOwnWindowThroughASiblingsCloseAndReopen) {
  // The titles moved on while the app was away: each window carries another console's saved title.
  const std::vector<std::string> saved = {"Emerald (59.7 fps)", "Emerald (60.1 fps)", "Emerald (58.9 fps)"};
  const std::vector<Rgb> colours = {kRed, kGreen, kBlue};
  std::vector<std::unique_ptr<TestWindow>> games;
  std::vector<Console> consoles;
  {
    App first({});
    for (std::size_t n = 0; n < 3; ++n) {
      games.push_back(emulator(colours[n], saved[(n + 1) % 3]));
      consoles.push_back(first.choose("c" + std::to_string(n), *games[n]));
      consoles[n].label = "mGBA \u2014 " + saved[n];
    }
  }
  const auto by_hand = emulator(kWhite);
  App app(consoles);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_PRED3(near, app.middle(consoles[n]), colours[n], 0);

  // The consoles of the other two windows count all along, each on threads of its own, as the
  // capture pool takes them.
  std::atomic<bool> done{false};
  std::map<std::size_t, std::atomic<int>> frames;
  std::vector<std::thread> counting;
  for (std::size_t n : {1, 2}) {
    frames[n] = 0;
    counting.emplace_back([&, n] {
      const auto session = capture::x11::Session::open();  // a connection of its own, the app's follower
      while (!done) {
        const Rgb middle = decode_frame(capture::x11::frame(*session, *app.follower, App::target(consoles[n]),
                                                            consoles[n].label, 64, consoles[n].id))
                               .rgb(32, 18);
        EXPECT_PRED3(near, middle, colours[n], 0);
        ++frames[n];
      }
    });
  }
  auto wait_for_frames = [&] {
    const int from1 = frames[1], from2 = frames[2];
    while (frames[1] < from1 + 5 || frames[2] < from2 + 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  wait_for_frames();
  games[0]->kill();
  EXPECT_EQ(app.error(consoles[0]), texts::no_window);
  wait_for_frames();
  const auto again = emulator(kRed, "Emerald (31.0 fps)");
  EXPECT_PRED3(near, app.middle(consoles[0]), kRed, 0);
  wait_for_frames();
  done = true;
  for (auto& t : counting) t.join();
  EXPECT_EQ(app.followed(consoles[0])->target.id, again->target());
}

TEST(Instances, AWindowGivenToAnotherConsoleIsNoLongerTheFirstsAndTheListSaysWhoFollowsIt) {
  auto red = emulator(kRed), green = emulator(kGreen);
  App app({});
  std::vector<Console> consoles = {app.choose("c0", *red), app.choose("c1", *green)};
  app.set(consoles);
  EXPECT_PRED3(near, app.middle(consoles[0]), kRed, 0);
  EXPECT_PRED3(near, app.middle(consoles[1]), kGreen, 0);

  // The hunter chooses the green window for the first console: it moves there, and the second,
  // whose evidence is dropped, no longer counts it (nor the red one, just left and still being set
  // up).
  consoles[0] = app.choose("c0", *green);
  consoles[1].evidence.reset();
  app.set(consoles);
  EXPECT_PRED3(near, app.middle(consoles[0]), kGreen, 0);
  EXPECT_EQ(app.error(consoles[1]), texts::no_window);

  // What the "Watch" list tells of each window.
  std::map<std::string, core::Json> listed;
  for (const auto& entry : capture::x11::instances(*app.session, *app.follower)) listed[entry["id"]] = entry;
  const core::Json& g = listed.at(green->target());
  EXPECT_EQ(g["following"], core::Json::array({"c0"}));
  EXPECT_EQ(g["same_game"], core::Json::array({"c0", "c1"}));
  EXPECT_TRUE(g["pid"].is_number_unsigned());
  EXPECT_EQ(g["command"].back(), "solid:" + hex(kGreen));
  EXPECT_EQ(listed.at(red->target())["following"], core::Json::array());
}
