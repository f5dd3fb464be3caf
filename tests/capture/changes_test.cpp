// Telling which captured windows changed (x11_changes.hpp) against real test windows, each test on
// an X display of its own: a count moves when the window is drawn in, shown, hidden or closed, and
// only then.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "capture/capture.hpp"
#include "capture/change_board.hpp"
#include "capture/x11_changes.hpp"
#include "test_windows.hpp"

using namespace velmora;
using velmora::test::TestWindow;

namespace {

// Waits (bounded) until `done` holds; answers whether it did.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stamp of a window that has settled: two stamps in a row with the same count (a window just
// shown may still be painted once more).
capture::FrameStamp settled_stamp(capture::x11::Changes& changes, std::uint32_t window) {
  std::optional<capture::FrameStamp> stamp = changes.stamp(window);
  EXPECT_TRUE(wait_until([&] {
    const auto before = stamp;
    stamp = changes.stamp(window);
    return before && stamp && before->count == stamp->count;
  }));
  return stamp.value_or(capture::FrameStamp{});
}

// Another client's drawing in the window, or a change of its state, done and seen by the server.
void as_another_client(const std::function<void(Display*)>& act) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  act(d);
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace

TEST(WindowChanges, ACountMovesWhenTheWindowIsDrawnInShownHiddenOrClosedAndOnlyThen) {
  TestWindow window({"--title", "Still", "--size", "320x180"});
  capture::ChangeBoard board;
  ASSERT_TRUE(board.usable());
  capture::x11::Changes changes(board);
  ASSERT_TRUE(changes.working());

  const auto draw = [&](int x) {
    as_another_client([&](Display* d) {
      GC gc = XCreateGC(d, window.id(), 0, nullptr);
      XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
      XFillRectangle(d, window.id(), gc, x, 10, 20, 20);
      XFreeGC(d, gc);
    });
  };
  // Drawn in after its first frame: the count moves by itself (the tracker's thread hears it), no
  // other stamp asked for.
  const auto first = changes.stamp(window.id());
  ASSERT_TRUE(first);
  draw(10);
  EXPECT_TRUE(wait_until([&] { return board.count(first->slot) > first->count; }));

  const capture::FrameStamp still = settled_stamp(changes, window.id());
  EXPECT_EQ(still.slot, first->slot);
  EXPECT_EQ(changes.stamp(window.id())->count, still.count) << "a window nobody draws in stays as its frame shows it";
  EXPECT_EQ(board.count(still.slot), still.count);
  draw(40);
  EXPECT_TRUE(wait_until([&] { return board.count(still.slot) > still.count; }));
  const capture::FrameStamp drawn = settled_stamp(changes, window.id());
  EXPECT_EQ(drawn.slot, still.slot);
  EXPECT_GT(drawn.count, still.count);

  // Drawn in a window inside it (a game's own drawing area, as emulators make one).
  const capture::FrameStamp before_child = settled_stamp(changes, window.id());
  Display* own = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr);
  const Window child = XCreateSimpleWindow(own, window.id(), 50, 50, 100, 60, 0, 0, 0);
  XMapWindow(own, child);
  XSync(own, False);
  const capture::FrameStamp with_child = settled_stamp(changes, window.id());
  GC gc = XCreateGC(own, child, 0, nullptr);
  XSetForeground(own, gc, WhitePixel(own, DefaultScreen(own)));
  XFillRectangle(own, child, gc, 0, 0, 30, 30);
  XFreeGC(own, gc);
  XSync(own, False);
  EXPECT_TRUE(wait_until([&] { return board.count(with_child.slot) > with_child.count; }));
  EXPECT_GT(with_child.count, before_child.count);  // its appearing drew in the window
  XCloseDisplay(own);
  settled_stamp(changes, window.id());

  // Hidden, then shown again.
  const std::uint64_t shown = board.count(still.slot);
  as_another_client([&](Display* d) { XUnmapWindow(d, window.id()); });
  EXPECT_TRUE(wait_until([&] { return board.count(still.slot) > shown; }));
  const std::uint64_t hidden = board.count(still.slot);
  as_another_client([&](Display* d) { XMapWindow(d, window.id()); });
  EXPECT_TRUE(wait_until([&] { return board.count(still.slot) > hidden; }));

  // Closed: its count moves once more, and the window is no longer told.
  const std::uint64_t open = board.count(still.slot);
  window.kill();
  EXPECT_TRUE(wait_until([&] { return board.count(still.slot) > open; }));
  EXPECT_FALSE(changes.stamp(window.id()));
}

TEST(WindowChanges, DrawingThatGoesOnWhileFramesAreStampedAlwaysMovesTheCountPastTheStamp) {
  // A game draws whenever it likes, also while a frame is being stamped: whatever it draws after
  // a stamp must take the count past it, or the page would keep a frame of a window long changed.
  TestWindow window({"--title", "Busy", "--size", "320x180"});
  capture::ChangeBoard board;
  capture::x11::Changes changes(board);
  std::atomic<bool> drawing{true};
  std::thread game([&] {
    Display* d = XOpenDisplay(nullptr);
    GC gc = XCreateGC(d, window.id(), 0, nullptr);
    for (unsigned long n = 0; drawing.load(); ++n) {
      XSetForeground(d, gc, n & 0xFFFFFF);
      XFillRectangle(d, window.id(), gc, 0, 0, 8, 8);
      XSync(d, False);
    }
    XFreeGC(d, gc);
    XCloseDisplay(d);
  });
  for (int i = 0; i < 300; ++i) {
    const auto stamp = changes.stamp(window.id());
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(wait_until([&] { return board.count(stamp->slot) > stamp->count; })) << "after stamp " << i;
  }
  drawing = false;
  game.join();
}

TEST(WindowChanges, WindowsThatAreNoneAreNotStampedAndEachWindowHasItsOwnCounter) {
  TestWindow one({"--title", "One"});
  TestWindow two({"--title", "Two"});
  capture::ChangeBoard board;
  capture::x11::Changes changes(board);
  EXPECT_FALSE(changes.stamp(0x7ffffff0));  // no such window
  const capture::FrameStamp a = settled_stamp(changes, one.id());
  const capture::FrameStamp b = settled_stamp(changes, two.id());
  EXPECT_NE(a.slot, b.slot);
  as_another_client([&](Display* d) { XUnmapWindow(d, two.id()); });
  EXPECT_TRUE(wait_until([&] { return board.count(b.slot) > b.count; }));
  EXPECT_EQ(changes.stamp(one.id())->count, a.count);
}

TEST(WindowChanges, AWindowsFrameCarriesItsStampAndADisplaysNone) {
  TestWindow window({"--title", "Stamped", "--size", "640x360"});
  const capture::FramePixels frame = capture::capture_frame_pixels(window.target(), std::nullopt, 320);
  EXPECT_EQ(frame.size.width, 320u);
  EXPECT_TRUE(frame.stamp.has_value());
  const std::string display = capture::capture_targets().back()["id"];
  EXPECT_FALSE(capture::capture_frame_pixels(display, std::nullopt, 320).stamp.has_value());
  EXPECT_GE(capture::change_board_fd(), 0);
}
