// Capture against real test windows on an X display of the test's own (Xvfb with openbox, see
// velmora_own_display), and on a private X server without a window manager.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "capture/capture.hpp"
#include "capture/x11.hpp"
#include "test_windows.hpp"

using namespace velmora;
using namespace velmora::test;
namespace texts = capture::x11::texts;

namespace {

// The labels of the listed windows (in order) and of the displays.
struct Listed {
  // Names and ids run in parallel: windows[i] belongs to window_ids[i] and displays[i] to
  // display_ids[i], because listed() pushes both together.
  std::vector<std::string> windows, displays;
  std::vector<std::string> window_ids, display_ids;
};

// Splits the target list by id prefix and checks its form on the way: two fields per entry, the id
// first, and no window after a display. A breach is an EXPECT failure, so the test is marked
// failed but still gets the whole list back.
Listed listed(const core::Json& list) {
  Listed out;
  bool displays_begun = false;
  for (const auto& t : list) {
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.begin().key(), "id");
    std::string id = t["id"], label = t["label"];
    // With position 0, rfind can match only at the start, so this is a prefix test.
    if (id.rfind("display:", 0) == 0) {
      displays_begun = true;
      out.displays.push_back(label);
      out.display_ids.push_back(id);
    } else {
      EXPECT_FALSE(displays_begun) << "window after a display: " << label;
      out.windows.push_back(label);
      out.window_ids.push_back(id);
    }
  }
  return out;
}

// The window manager lists a window a moment after it is mapped.
Listed wait_for_window(const std::string& label) {
  // A window that never shows up is no error here: after 30 seconds the last list read is
  // returned, and the caller's own expectations then show what was missing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    Listed l = listed(capture::capture_targets());
    if (std::find(l.windows.begin(), l.windows.end(), label) != l.windows.end() ||
        std::chrono::steady_clock::now() > deadline)
      return l;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Where a window's top left corner is on the screen.
std::pair<int, int> screen_position(std::uint32_t window) {
  // Asks the server to translate the window's own (0, 0) into root coordinates. The position in
  // the window's attributes would not do, since it is relative to the parent, which under a window
  // manager may be a frame.
  Display* d = XOpenDisplay(nullptr);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XCloseDisplay(d);
  return {x, y};
}

// Looks at the centre of each quadrant, far from the borders where scaling may blend two colours.
// At 320 by 180 these are (80, 45), (240, 45), (80, 135) and (240, 135).
void expect_quadrants(const DecodedFrame& f, int tolerance) {
  const std::uint32_t w = f.width, h = f.height;
  EXPECT_PRED3(near, f.rgb(w / 4, h / 4), kTopLeft, tolerance);
  EXPECT_PRED3(near, f.rgb(3 * w / 4, h / 4), kTopRight, tolerance);
  EXPECT_PRED3(near, f.rgb(w / 4, 3 * h / 4), kBottomLeft, tolerance);
  EXPECT_PRED3(near, f.rgb(3 * w / 4, 3 * h / 4), kBottomRight, tolerance);
}

}  // namespace

// Opens one window for each reason to be listed or left out. Blank or absent titles, a popup, a
// minimised window, the app's own class, this process's pid and a dock must all be missing from
// the list.
TEST(CaptureTargets, ListsOrdinaryTitledWindowsThenTheDisplay) {
  const std::string own_pid = std::to_string(getpid());
  TestWindow route({"--title", "Route 1", "--class", "Game"});
  TestWindow spaces({"--title", "   "});
  TestWindow ideographic({"--title", "\u3000"});
  TestWindow untitled({"--no-title"});
  TestWindow popup({"--title", "Popup", "--override-redirect", "--at", "600,10"});
  TestWindow minimised({"--title", "Minimised", "--iconic"});
  TestWindow own({"--title", "Velmora", "--class", "Velmora"});
  TestWindow same_process({"--title", "Mine", "--pid", own_pid});
  TestWindow dock({"--title", "Panel", "--type", "dock"});
  TestWindow solo({"--title", "Solo", "--no-class", "--no-pid"});
  TestWindow spaced({"--title", "  Spaced  "});

  Listed l = wait_for_window("Solo");
  // Compared as sets because the stacking order is not the subject here. The label is application,
  // dash, title; without a class it is the title alone, and the spaces around a title are kept as
  // they are.
  EXPECT_EQ(std::set<std::string>(l.windows.begin(), l.windows.end()),
            (std::set<std::string>{"Game \u2014 Route 1", "Solo", "Game \u2014   Spaced  "}));
  // The sets above would hide a window listed twice; the plain count does not.
  EXPECT_EQ(l.windows.size(), 3u);
  EXPECT_EQ(l.displays, (std::vector<std::string>{"Display 1 (1280 \u00d7 800)"}));
  EXPECT_EQ(std::set<std::string>(l.window_ids.begin(), l.window_ids.end()),
            (std::set<std::string>{route.target(), solo.target(), spaced.target()}));
}

TEST(CaptureFrame, QuadrantsAtTheAskedWidth) {
  TestWindow window({"--title", "Quadrants", "--size", "1280x720"});
  auto frame = capture::capture_frame(window.target(), std::nullopt, 320);
  DecodedFrame f = decode_frame(frame);
  ASSERT_EQ(f.width, 320u);
  ASSERT_EQ(f.height, 180u);
  expect_quadrants(f, 3);
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) ASSERT_EQ(f.alpha(x, y), 255);

  // For this 1280 by 720 window the asked width is held between 64 and 640, and the height follows
  // the shape: 0 and 10 both give 64 by 36 (64 * 720 / 1280), and 5000 gives 640 by 360.
  for (auto [wanted, width, height] : {std::array<std::uint64_t, 3>{0, 64, 36}, {10, 64, 36}, {5000, 640, 360}}) {
    DecodedFrame g = decode_frame(capture::capture_frame(window.target(), std::nullopt, wanted));
    EXPECT_EQ(g.width, width);
    EXPECT_EQ(g.height, height);
  }
}

TEST(CaptureFrame, CheckerboardScalesToEvenGrey) {
  // Sampling single pixels would give all black or all white here.
  TestWindow window({"--title", "Checker", "--size", "640x360", "--pattern", "checker"});
  DecodedFrame f = decode_frame(capture::capture_frame(window.target(), std::nullopt, 320));
  ASSERT_EQ(f.width, 320u);
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      Rgb c = f.rgb(x, y);
      // Going from 640 to 320 wide, each output pixel stands for 2 by 2 source pixels. Two black
      // and two white average 127.5, and the range leaves room for rounding on either side.
      for (int v : c) ASSERT_TRUE(v >= 120 && v <= 135) << x << "," << y << " = " << v;
    }
}

TEST(CaptureFrame, CoveredWindowKeepsItsOwnPixels) {
  TestWindow window({"--title", "Covered", "--size", "640x360"});
  expect_quadrants(decode_frame(capture::capture_frame(window.target(), std::nullopt, 320)), 3);

  // The window manager chooses where the window goes, so the position is asked for rather than
  // assumed. The cover is override-redirect, which keeps the window manager from moving it off
  // that spot.
  auto [x, y] = screen_position(window.id());
  TestWindow cover({"--title", "Cover", "--override-redirect", "--size", "640x360", "--pattern", "solid:ff00ff", "--at",
                    std::to_string(x) + "," + std::to_string(y)});
  // The display shows the cover there, the window's own picture still shows the window.
  std::string display_id = listed(capture::capture_targets()).display_ids.at(0);
  // The display is 1280 by 800, so a picture 640 wide is at half scale and 400 high. Screen
  // coordinates are therefore halved below; (160, 90) is the centre of the window's top left
  // quadrant, which would have another colour if the cover were not there.
  DecodedFrame screen = decode_frame(capture::capture_frame(display_id, std::nullopt, 640));
  EXPECT_EQ(screen.width, 640u);
  EXPECT_EQ(screen.height, 400u);
  EXPECT_PRED3(near, screen.rgb((x + 160) / 2, (y + 90) / 2), (Rgb{255, 0, 255}), 3);
  expect_quadrants(decode_frame(capture::capture_frame(window.target(), std::nullopt, 320)), 3);
}

TEST(CaptureFrame, DisplayShowsWhatIsOnScreen) {
  TestWindow window({"--title", "On screen", "--size", "400x200", "--pattern", "solid:20c0e0"});
  Listed l = wait_for_window("Game \u2014 On screen");
  ASSERT_EQ(l.display_ids.size(), 1u);
  auto [x, y] = screen_position(window.id());
  DecodedFrame f = decode_frame(capture::capture_frame(l.display_ids[0], std::nullopt, 640));
  ASSERT_EQ(f.width, 640u);
  ASSERT_EQ(f.height, 400u);
  // (200, 100) is the middle of the 400 by 200 window, halved because the 1280 wide display is
  // taken at 640.
  EXPECT_PRED3(near, f.rgb((x + 200) / 2, (y + 100) / 2), (Rgb{0x20, 0xc0, 0xe0}), 3);
  EXPECT_EQ(f.alpha(0, 0), 255);

  // Any kind word but "window" reads as a display.
  std::string number = l.display_ids[0].substr(std::string("display:").size());
  EXPECT_EQ(decode_frame(capture::capture_frame("screen:" + number, std::nullopt, 64)).width, 64u);
}

// The label is a second way to a window whose id is gone, but only a window that appeared after
// the close may take its place. The decoy has the same label with another size and colour, so a
// wrong choice shows in the pixels.
TEST(CaptureFrame, AGameOpenedAgainAfterItsWindowClosedIsFoundByItsLabel) {
  auto first = std::make_unique<TestWindow>(std::vector<std::string>{"--title", "Route 9", "--size", "640x360"});
  const std::string old_target = first->target();
  EXPECT_EQ(decode_frame(capture::capture_frame(old_target, "Game \u2014 Route 9", 320)).height, 180u);
  // A window of the game opened before it closed is not it (another instance).
  TestWindow before({"--title", "Route 9", "--size", "320x180", "--pattern", "solid:ff00ff"});
  first->kill();
  // Three ways to find nothing: the label matches only the window that was already open, there is
  // no label, and the label is empty.
  EXPECT_EQ(error_of([&] { capture::capture_frame(old_target, "Game \u2014 Route 9", 320); }), texts::no_window);
  EXPECT_EQ(error_of([&] { capture::capture_frame(old_target, std::nullopt, 320); }), texts::no_window);
  EXPECT_EQ(error_of([&] { capture::capture_frame(old_target, "", 320); }), texts::no_window);

  TestWindow again({"--title", "Route 9", "--size", "640x360"});  // under a new id, or the old one
  DecodedFrame f = decode_frame(capture::capture_frame(old_target, "Game \u2014 Route 9", 320));
  expect_quadrants(f, 3);
  const auto now = capture::capture_target_of(old_target, "Game \u2014 Route 9");
  ASSERT_TRUE(now);
  // The answer carries the new window's id, not the one asked for, so a caller can tell where the
  // target went.
  EXPECT_EQ(now->target.id, again.target());
  EXPECT_EQ(now->target.label, "Game \u2014 Route 9");
  EXPECT_EQ(error_of([&] { capture::capture_frame(old_target, "Game \u2014 Route Nine", 320); }), texts::no_window);

  // A window without a class is labelled by its title alone, and the search by label must accept
  // that form too.
  TestWindow solo({"--title", "Lonely", "--no-class", "--no-pid"});
  EXPECT_EQ(decode_frame(capture::capture_frame(old_target, "Lonely", 64)).width, 64u);
}

// Renames a window from outside, as its program would.
void set_title(std::uint32_t window, const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  // XSync waits until the server has handled the change, so a capture started after this function
  // returns meets the new title.
  XSync(d, False);
  XCloseDisplay(d);
}

// One frame's middle pixel, taken on a thread of its own: a thread of the capture pool that has
// never taken that window before.
Rgb middle_on_a_new_thread(const std::string& target, const std::optional<std::string>& label) {
  Rgb middle{};
  std::string error;
  // An exception that leaves a thread's function ends the whole process, so the text is carried
  // out and thrown again on the calling thread. The join comes before either variable is read,
  // which is why they need no lock.
  std::thread([&] {
    try {
      middle = decode_frame(capture::capture_frame(target, label, 64)).rgb(32, 18);
    } catch (const capture::Error& e) {
      error = e.what();
    }
  }).join();
  if (!error.empty()) throw capture::Error(error);
  return middle;
}

// Sets a window's application name (WM_CLASS) from outside.
void set_class(std::uint32_t window, const std::string& app) {
  Display* d = XOpenDisplay(nullptr);
  std::string name = app;
  // XClassHint wants writable char pointers, hence the local copy. The instance name and the class
  // name are both set to the same text.
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(d, window, &hint);
  XSync(d, False);
  XCloseDisplay(d);
}

// Kills the window and opens a window (solid `colour`) under its id, named `app` and `title`. The X
// server hands a closed client's id range to the next client that connects (the lowest free one
// first), so windows of another program ("Notes — Shopping") are opened, and kept open in
// `others`, until one has the id; that one is then named.
std::unique_ptr<TestWindow> reopen_under_its_id(TestWindow& window, const std::string& app, const std::string& title,
                                                const std::string& colour,
                                                std::vector<std::unique_ptr<TestWindow>>& others) {
  // Nobody else may be given the id between the kill and the openings below, so the id is noted
  // first and the search starts at once.
  const std::uint32_t old_id = window.id();
  window.kill();
  for (int i = 0; i < 20; ++i) {
    auto opened = std::make_unique<TestWindow>(std::vector<std::string>{
        "--title", "Shopping", "--class", "Notes", "--size", "320x180", "--pattern", "solid:" + colour});
    if (opened->id() == old_id) {
      // The window is renamed only after its id has matched, so the misses keep the name of
      // another program and cannot be mistaken for the game by their label.
      set_class(old_id, app);
      set_title(old_id, title);
      return opened;
    }
    others.push_back(std::move(opened));
  }
  // Throwing fails the test: without the reused id, the case it is meant to cover would not have
  // been set up at all.
  throw std::runtime_error("the X server did not reuse the closed window's id");
}

// The hard case of a reused id: id and application both match the saved target, and only the title
// tells the windows apart. "Settings" must be refused, while "Emerald (31.5 fps)" must be accepted
// for "Emerald (59.7 fps)", from which it differs only in the number.
TEST(CaptureFrame, ASettingsWindowUnderTheOldIdIsNeverTaken) {
  const std::string label = "mGBA \u2014 Emerald (59.7 fps)";
  TestWindow game(
      {"--title", "Emerald (59.7 fps)", "--class", "mGBA", "--size", "320x180", "--pattern", "solid:00ff00"});
  const std::string old_target = game.target();
  wait_for_window(label);
  EXPECT_PRED3(near, decode_frame(capture::capture_frame(old_target, label, 64)).rgb(32, 18), (Rgb{0, 255, 0}), 0);

  // The emulator opens its settings under the id: a window of the same program, another title.
  std::vector<std::unique_ptr<TestWindow>> others;
  auto settings = reopen_under_its_id(game, "mGBA", "Settings", "ff00ff", others);
  wait_for_window("mGBA \u2014 Settings");
  // Asked on this thread, which has taken the game under this id before, and then on a new one
  // that has not. Neither may hand out the magenta settings window.
  EXPECT_EQ(error_of([&] { capture::capture_frame(old_target, label, 64); }), texts::no_window);
  EXPECT_EQ(error_of([&] { middle_on_a_new_thread(old_target, label); }), texts::no_window);
  EXPECT_EQ(capture::capture_target_of(old_target, label), std::nullopt);
  // Without a saved label the id alone decides, as before.
  EXPECT_PRED3(near, decode_frame(capture::capture_frame(old_target, std::nullopt, 64)).rgb(32, 18), (Rgb{255, 0, 255}),
               0);
  // After a restart of the app: the console's watch, and the same window chosen anew, find the
  // settings, not the game.
  auto session = capture::x11::Session::open();
  // A session and follower of their own have no part in the captures above, so their answer cannot
  // rest on the game having been seen under this id.
  auto follower = capture::x11::Follower::open();
  ASSERT_TRUE(session && follower);
  follower->set_watches({{"c1", game.id(), label, std::nullopt}});
  // Once with the key of the watch set above and once without it; both must end in the same
  // refusal.
  EXPECT_EQ(error_of([&] { capture::x11::frame(*session, *follower, old_target, label, 64, "c1"); }), texts::no_window);
  EXPECT_EQ(error_of([&] { capture::x11::frame(*session, *follower, old_target, label, 64); }), texts::no_window);

  // The game opened again, with another frame rate: found, whatever its id.
  TestWindow again(
      {"--title", "Emerald (31.5 fps)", "--class", "mGBA", "--size", "320x180", "--pattern", "solid:00ff00"});
  EXPECT_PRED3(near, decode_frame(capture::capture_frame(old_target, label, 64)).rgb(32, 18), (Rgb{0, 255, 0}), 0);
}

TEST(CaptureFrame, AWindowWhoseTitleKeepsChangingKeepsItsPixels) {
  TestWindow game(
      {"--title", "Emerald (59.7 fps)", "--class", "mGBA", "--size", "320x180", "--pattern", "solid:00ff00"});
  const std::string label = "mGBA \u2014 Emerald (59.7 fps)";
  wait_for_window(label);
  // This first frame is taken while title and label still agree. From then on the window is known,
  // so even "Paused", which shares nothing with the saved title, must not lose it; compare the
  // settings window above, which was a different window.
  EXPECT_PRED3(near, decode_frame(capture::capture_frame(game.target(), label, 64)).rgb(32, 18), (Rgb{0, 255, 0}), 0);
  // The title changes every half second or so; each frame may come from another thread.
  for (const char* title : {"Emerald (60.0 fps)", "Emerald (59.9 fps)", "Paused", "Emerald (59.7 fps)", "Emerald"}) {
    SCOPED_TRACE(title);
    set_title(game.id(), title);
    EXPECT_PRED3(near, middle_on_a_new_thread(game.target(), label), (Rgb{0, 255, 0}), 0);
    EXPECT_PRED3(near, decode_frame(capture::capture_frame(game.target(), label, 64)).rgb(32, 18), (Rgb{0, 255, 0}), 0);
    EXPECT_EQ(capture::capture_target_of(game.target(), label)->target.id, game.target());
  }

  // A title changed all the time, by the window's own program, while frames are taken.
  std::atomic<bool> done{false};
  // The thread has a display connection of its own, so its requests do not mix with those of the
  // capturing threads. The atoms are looked up once because they stay the same for the life of the
  // server.
  std::thread retitle([&] {
    Display* d = XOpenDisplay(nullptr);
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (int n = 0; !done; ++n) {
      const std::string title = "Emerald (" + std::to_string(n % 100) + " fps)";
      XChangeProperty(d, game.id(), name, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XCloseDisplay(d);
  });
  int frames = 0;
  for (; frames < 100; ++frames) {
    // Even rounds capture on the test's thread and odd rounds on a new one, so known and fresh
    // threads both run into half-finished title changes.
    const Rgb middle = frames % 2 ? middle_on_a_new_thread(game.target(), label)
                                  : decode_frame(capture::capture_frame(game.target(), label, 64)).rgb(32, 18);
    // Leaves the loop instead of asserting: a fatal assertion would return while retitle is still
    // joinable, and destroying such a thread terminates the process. The count checked after the
    // join reports the failure.
    if (!near(middle, Rgb{0, 255, 0}, 0)) break;
  }
  // Must come before the join, since the retitling loop ends only when it sees this flag.
  done = true;
  retitle.join();
  EXPECT_EQ(frames, 100);
}

// All three windows begin with the same label, so only the id separates them, and the solid
// colours reveal any mix-up.
TEST(CaptureFrame, WindowsOfOneTitleThatDriftApartEachKeepTheirOwn) {
  const std::string label = "mGBA \u2014 Emerald (60.0 fps)";
  const std::vector<std::pair<std::string, Rgb>> colours = {
      {"ff0000", {255, 0, 0}}, {"00ff00", {0, 255, 0}}, {"0000ff", {0, 0, 255}}};
  std::vector<std::unique_ptr<TestWindow>> games;
  games.reserve(colours.size());
  for (const auto& [hex, rgb] : colours)
    games.push_back(std::make_unique<TestWindow>(std::vector<std::string>{
        "--title", "Emerald (60.0 fps)", "--class", "mGBA", "--size", "320x180", "--pattern", "solid:" + hex}));
  auto each_keeps_its_own = [&] {
    for (std::size_t i = 0; i < games.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_PRED3(near, middle_on_a_new_thread(games[i]->target(), label), colours[i].second, 0);
    }
  };
  each_keeps_its_own();
  // Now only the third window still bears the saved label exactly. A search that put the label
  // before the id would return blue for all three.
  set_title(games[0]->id(), "Emerald (59.8 fps)");
  set_title(games[1]->id(), "Emerald (59.9 fps)");
  each_keeps_its_own();
  // The exact match moves from the third window to the first, so a choice that merely stuck with
  // the earlier match would also be caught.
  set_title(games[0]->id(), "Emerald (60.0 fps)");
  set_title(games[2]->id(), "Paused");
  each_keeps_its_own();
}

// The saved title matches no open window exactly: 59.7 was saved and both windows say 60.0. The id
// together with the application has to decide, and the second window has the right title but the
// wrong application.
TEST(CaptureFrame, AfterARestartAWindowWhoseTitleChangedIsFoundByIdAndApplication) {
  TestWindow game(
      {"--title", "Emerald (60.0 fps)", "--class", "mGBA", "--size", "320x180", "--pattern", "solid:00ff00"});
  TestWindow other({"--title", "Emerald (60.0 fps)", "--class", "Other", "--size", "320x180"});
  const std::string saved = "mGBA \u2014 Emerald (59.7 fps)";  // the title when the watch was saved
  // The app starts afresh: its own connections and nothing followed yet.
  auto session = capture::x11::Session::open();
  auto follower = capture::x11::Follower::open();
  ASSERT_TRUE(session && follower);
  auto middle = [&](const std::string& target, const std::string& label) {
    return decode_frame(capture::x11::frame(*session, *follower, target, label, 64)).rgb(32, 18);
  };
  EXPECT_PRED3(near, middle(game.target(), saved), (Rgb{0, 255, 0}), 0);
  const auto now = capture::x11::target_of(*session, *follower, game.target(), saved);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->target.id, game.target());
  // The label handed back is the window's present one, with 60.0, not the saved text.
  EXPECT_EQ(now->target.label, "mGBA \u2014 Emerald (60.0 fps)");
  // Another application's window at the id is not taken for the game.
  EXPECT_EQ(error_of([&] { middle(other.target(), saved); }), texts::no_window);
  // The refusal holds although the game itself is open with a matching application: it is not
  // quietly put in the place of the window asked for.
  EXPECT_EQ(capture::x11::target_of(*session, *follower, other.target(), saved), std::nullopt);
}

TEST(CaptureFrame, BadIdsAndMissingTargets) {
  // A negative number, an empty one, none at all, and 4294967296, which is 2^32 and so one more
  // than 32 bits can hold. These are malformed and get bad_target, whereas the well-formed 4242
  // below names nothing and gets the text for its kind.
  for (const char* id : {"window:-1", "window:", "window", "display:4294967296"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(error_of([&] { capture::capture_frame(id, std::nullopt, 320); }), texts::bad_target);
  }
  EXPECT_EQ(error_of([] { capture::capture_frame("display:4242", std::nullopt, 320); }), texts::no_display);
  EXPECT_EQ(error_of([] { capture::capture_frame("window:4242", std::nullopt, 320); }), texts::no_window);

  TestWindow minimised({"--title", "Minimised", "--iconic"});
  // A minimised window still exists, so it has a text of its own rather than the one for a missing
  // window.
  EXPECT_EQ(error_of([&] { capture::capture_frame(minimised.target(), std::nullopt, 320); }), texts::window_hidden);
}

TEST(CaptureFrame, WindowClosingDuringCapturesIsAnErrorText) {
  auto window = std::make_unique<TestWindow>(std::vector<std::string>{"--title", "Closing", "--size", "1280x720"});
  const std::string target = window->target();
  // Four threads make 25 attempts each. The two counters are atomic, while the set of error texts
  // needs the mutex.
  std::atomic<int> done{0}, frames{0};
  std::mutex mutex;
  std::set<std::string> errors;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        try {
          DecodedFrame f = decode_frame(capture::capture_frame(target, std::nullopt, 320));
          EXPECT_EQ(f.width, 320u);
          ++frames;
        } catch (const capture::Error& e) {
          std::lock_guard lock(mutex);
          errors.insert(e.what());
        }
        // Counts the attempt whether it gave a frame or an error, and only after frames has been
        // raised, so ten attempts done before the kill mean at least ten frames if all went well.
        ++done;
      }
    });
  }
  while (done < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // At least ten attempts are over by now and the threads go on, so the window vanishes in the
  // midst of captures rather than before or after them.
  window->kill();
  for (auto& t : threads) t.join();

  EXPECT_EQ(done, 100);
  // The window was open during the first ten attempts, so none of those may have failed.
  EXPECT_GE(frames, 10);
  for (const auto& e : errors)
    EXPECT_TRUE(e == texts::no_window || e == texts::window_hidden || e == texts::read_failed) << e;
  // During the close three texts are acceptable, depending on how far a capture had got. Once the
  // window is gone, only no_window is right.
  EXPECT_EQ(error_of([&] { capture::capture_frame(target, std::nullopt, 320); }), texts::no_window);
}

TEST(CaptureFrame, CallsAtOnceEachGetTheirOwnWindow) {
  const std::vector<std::pair<std::string, Rgb>> colours = {
      {"ff0000", {255, 0, 0}}, {"00ff00", {0, 255, 0}}, {"0000ff", {0, 0, 255}}, {"ffffff", {255, 255, 255}}};
  std::vector<std::unique_ptr<TestWindow>> windows;
  windows.reserve(colours.size());
  for (const auto& [hex, rgb] : colours)
    windows.push_back(std::make_unique<TestWindow>(
        std::vector<std::string>{"--title", "Solid " + hex, "--size", "320x180", "--pattern", "solid:" + hex}));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The vectors may be taken by reference, as the threads are joined before they go out of
    // scope.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20; ++n) {
        DecodedFrame f = decode_frame(capture::capture_frame(windows[i]->target(), std::nullopt, 64));
        // Every pixel of a solid window has the same colour, so scaling changes nothing and the
        // tolerance can be 0; any other value would be a neighbour's frame.
        EXPECT_PRED3(near, f.rgb(32, 18), colours[i].second, 0);
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST(CaptureAllowed, TrueWhileTheDisplayIsThere) {
  EXPECT_TRUE(capture::capture_allowed(false));
  EXPECT_TRUE(capture::capture_allowed(true));
  capture::open_capture_settings();  // nothing to open on X11
}

// Without a window manager there is no list of windows to read, so the root's children are used.
// The override-redirect popup and the window that was never mapped must still be left out.
TEST(WithoutWindowManager, RootChildrenAreTheWindowsAndMonitorsTheDisplays) {
  PrivateXServer server(640, 480);
  TestWindow route({"--title", "Route 1", "--size", "320x180"}, server.name());
  TestWindow popup({"--title", "Popup", "--override-redirect", "--at", "400,0"}, server.name());
  TestWindow hidden({"--title", "Hidden", "--unmapped"}, server.name());
  TestWindow solo({"--title", "Solo", "--no-class", "--no-pid", "--at", "0,200"}, server.name());
  TestWindow green({"--title", "Green", "--size", "100x100", "--pattern", "solid:00ff00", "--at", "400,300"},
                   server.name());

  auto session = capture::x11::Session::open(server.name().c_str());
  auto follower = capture::x11::Follower::open(server.name().c_str());
  ASSERT_TRUE(session && follower);
  Listed l = listed(capture::x11::targets(*session));
  // Top first: the last window mapped is on top.
  EXPECT_EQ(l.windows, (std::vector<std::string>{"Game \u2014 Green", "Solo", "Game \u2014 Route 1"}));
  EXPECT_EQ(l.displays, (std::vector<std::string>{"Display 1 (640 \u00d7 480)"}));

  DecodedFrame f = decode_frame(capture::x11::frame(*session, *follower, route.target(), std::nullopt, 320));
  EXPECT_EQ(f.height, 180u);
  expect_quadrants(f, 3);
  expect_quadrants(decode_frame(capture::x11::frame(*session, *follower, route.target(), "Game \u2014 Route 1", 320)),
                   3);

  // A second monitor (the right half of the screen), without an output of its own.
  Display* d = XOpenDisplay(server.name().c_str());
  // Zero outputs: the monitor is only a named rectangle of the screen, here x from 320 to 639 over
  // the full height.
  XRRMonitorInfo* right = XRRAllocateMonitor(d, 0);
  right->name = XInternAtom(d, "Right", False);
  right->x = 320;
  right->width = 320;
  right->height = 480;
  right->mwidth = right->mheight = 100;
  XRRSetMonitor(d, DefaultRootWindow(d), right);
  // The session listens on another connection, so the new monitor must have reached the server
  // before the targets are listed again.
  XSync(d, False);
  XRRFreeMonitors(right);
  XCloseDisplay(d);

  l = listed(capture::x11::targets(*session));
  ASSERT_EQ(l.displays.size(), 2u);
  std::string right_id;
  for (std::size_t i = 0; i < l.displays.size(); ++i) {
    EXPECT_EQ(l.displays[i].rfind("Display " + std::to_string(i + 1) + " (", 0), 0u) << l.displays[i];
    // The monitor is recognised by its size, since its place in the list is not assumed; the
    // labels are only required to count up from 1 in list order.
    if (l.displays[i].find("(320 \u00d7 480)") != std::string::npos) right_id = l.display_ids[i];
  }
  ASSERT_FALSE(right_id.empty());
  DecodedFrame half = decode_frame(capture::x11::frame(*session, *follower, right_id, std::nullopt, 320));
  EXPECT_EQ(half.width, 320u);
  EXPECT_EQ(half.height, 480u);
  // The green window starts at (400, 300) on the screen and this monitor at x = 320, so 50 pixels
  // into the window is (130, 350) in the picture. At 320 wide the monitor is taken unscaled.
  EXPECT_PRED3(near, half.rgb(400 - 320 + 50, 350), (Rgb{0, 255, 0}), 0);
}
