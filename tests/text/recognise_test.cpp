// Reading text with the real recogniser from synthetic game screens.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <thread>

#include "screens.hpp"
#include "text/engine.hpp"
#include "text/picture_check.hpp"
#include "text/prepare.hpp"
#include "text/text.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

// Turns the outcome of a reading into a string that a test can compare: the text of a text::Error,
// or "(no error)" when read_text returns, whatever lines it found.
std::string error_of(const std::vector<std::uint8_t>& picture) {
  try {
    text::read_text(picture);
  } catch (const text::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Both sides go through letters(), so case, spaces and punctuation do not count, but the whole
// line must match and not just a part of it. The pointer leads into `lines` and is good only as
// long as that vector is; null means that no line matched.
const text::TextLine* line_reading(const std::vector<text::TextLine>& lines, const std::string& phrase) {
  for (const auto& l : lines)
    if (letters(l.text) == letters(phrase)) return &l;
  return nullptr;
}

// The brackets show in a failure message where one line ended and the next began. No lines give an
// empty string.
std::string all_text(const std::vector<text::TextLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l.text + "]";
  return out;
}

}  // namespace

TEST(ReadText, ReadsTheMessageOfAGameScreen) {
  // render_screen scales its letters with the width: 11 points at 320 pixels, 44 at 1280. The
  // first two phrases are tried at both sizes.
  struct Case {
    const char* phrase;
    int width;
    TextBox box;
    const char* font;
  } cases[] = {
      {"Wild PIDGEY appeared!", 320, TextBox::dark, "DejaVuSans-Bold"},
      {"Wild PIDGEY appeared!", 1280, TextBox::dark, "DejaVuSans-Bold"},
      {"A wild ZUBAT appeared!", 320, TextBox::light, "DejaVuSans-Bold"},
      {"A wild ZUBAT appeared!", 1280, TextBox::light, "DejaVuSans-Bold"},
      {"What will EEVEE do?", 320, TextBox::light, "DejaVuSerif-Bold"},
      {"A wild MAGIKARP appeared!", 320, TextBox::dark, "DejaVuSansMono-Bold"},
      {"Go! PIKACHU!", 1280, TextBox::light, "DejaVuSansMono-Bold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.phrase << " at " << c.width << (c.box == TextBox::dark ? " dark" : " light")
                                    << " " << c.font);
    Screen screen = render_screen(c.phrase, c.width, c.box, c.font);
    auto lines = text::recognise(screen.bytes);
    const text::TextLine* line = line_reading(lines, c.phrase);
    // The checks below follow the pointer, so a phrase that was not read ends the test here, with
    // the later cases untried. The message shows what was read instead.
    ASSERT_NE(line, nullptr) << all_text(lines);
    // The tolerance is a fraction of the picture: at 320 by 180 it allows 6.4 pixels across and
    // 3.6 down, at 1280 by 720 four times as many.
    EXPECT_NEAR(line->x, screen.x, 0.02);
    EXPECT_NEAR(line->y, screen.y, 0.02);
    EXPECT_NEAR(line->w, screen.w, 0.02);
    EXPECT_NEAR(line->h, screen.h, 0.02);
    EXPECT_GT(line->confidence, 0.5f);
    EXPECT_LE(line->confidence, 1.0f);
  }
}

TEST(ReadText, ReadsPicturesThatAreMostlyText) {
  // Crops of a game's text box or name plate, and names shown large: the letters are far larger
  // than a quarter of the picture's height, and some stand in a frame along its edges.
  struct Case {
    const char* what;
    // The rows below fill this in member order and stop early where the defaults will do, so
    // moving a member of TextPicture changes what they mean. The first row sets width 0, height 0
    // and 28 points, and keeps the default font and colours.
    TextPicture picture;
  } cases[] = {
      {"a label", {"A wild Pikachu appeared!", 0, 0, 28}},
      {"a name plate", {"PIDGEY Lv3", 320, 80, 40, "DejaVuSans-Bold", "#f8f8f8", "#303030", "#303030"}},
      {"a text box", {"Go! PIKACHU!", 320, 50, 26, "DejaVuSans-Bold", "#1c2f6e", "white", "white", "west", 10}},
      {"a frame with a big name", {"EEVEE", 320, 180, 64, "DejaVuSans-Bold", "sky", "#202020", "", "south", 20}},
      {"a light text box",
       {"What will EEVEE do?", 320, 60, 22, "DejaVuSans", "#f8f8f8", "#303030", "#404040", "west", 12}},
      {"a serif name", {"Go! SQUIRTLE!", 320, 70, 30, "DejaVuSerif-Bold", "#e8e0c0", "#402000"}},
      {"light text on a dark plate", {"BULBASAUR", 320, 100, 44, "DejaVuSans-Bold", "#202028", "white"}},
      // Cut close round the text's ink (a source cropped to a label): letters touch the edge or
      // stand a pixel or three from it.
      {"a label cut at its ink",
       {"A wild Pikachu appeared!", 0, 0, 28, "DejaVuSans", "white", "black", "", "center", 0, 0}},
      {"a name plate cut at its ink",
       {"PIDGEY Lv3", 320, 80, 40, "DejaVuSans-Bold", "#f8f8f8", "#303030", "", "center", 0, 0}},
      {"a name plate cut 1 px from its ink",
       {"PIDGEY Lv3", 320, 80, 40, "DejaVuSans-Bold", "#f8f8f8", "#303030", "", "center", 0, 1}},
      {"light on dark cut at its ink",
       {"BULBASAUR", 320, 100, 44, "DejaVuSans-Bold", "#202028", "white", "", "center", 0, 0}},
      {"light on dark cut 2 px from its ink",
       {"BULBASAUR", 320, 100, 44, "DejaVuSans-Bold", "#202028", "white", "", "center", 0, 2}},
      {"a text box's line cut 3 px from its ink",
       {"Go! PIKACHU!", 320, 50, 26, "DejaVuSans-Bold", "#1c2f6e", "white", "", "west", 10, 3}},
      {"a serif name cut at its ink",
       {"Go! SQUIRTLE!", 320, 70, 30, "DejaVuSerif-Bold", "#e8e0c0", "#402000", "", "center", 0, 0}},
      {"game-sized light text cut at its ink",
       {"Wild PIDGEY appeared!", 320, 40, 11, "DejaVuSans-Bold", "#1c2f6e", "white", "", "center", 0, 0}},
      {"game-sized dark text cut 1 px from its ink",
       {"A wild ZUBAT appeared!", 320, 40, 11, "DejaVuSans-Bold", "#f8f8f8", "#303030", "", "center", 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen = render_text(c.picture);
    auto lines = text::recognise(screen.bytes);
    const text::TextLine* line = line_reading(lines, c.picture.phrase);
    if (line == nullptr) {
      // Recorded without ending the test, so that one misread picture does not hide the results of
      // the others; `continue` keeps the null pointer from being followed.
      ADD_FAILURE() << "read " << all_text(lines);
      continue;
    }
    // The line's box lies within two pixels of the ink each way, however small the picture.
    EXPECT_NEAR(line->x, screen.x, 2.0 / screen.width);
    EXPECT_NEAR(line->w, screen.w, 2.0 / screen.width);
    // The size is the one measured after any cropping, not the one asked for in the row. On a
    // picture 320 by 50, two pixels are 0.00625 across and 0.04 down.
    EXPECT_NEAR(line->y, screen.y, 2.0 / screen.height);
    EXPECT_NEAR(line->h, screen.h, 2.0 / screen.height);
    EXPECT_GT(line->confidence, 0.5f);
  }
}

TEST(ReadText, AnswersJsonLines) {
  // Asks for a PNG, where the other screens are drawn as JPEG.
  Screen screen = render_screen("Wild PIDGEY appeared!", 320, TextBox::dark, "DejaVuSans-Bold", "png");
  core::Json lines = text::read_text(screen.bytes);
  ASSERT_TRUE(lines.is_array());
  // Without this check an empty answer would pass, as the loop below would have nothing to look
  // at.
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    std::vector<std::string> keys;
    for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
    // Compares the order as well as the names. This order is not alphabetical, so a Json type that
    // sorted its keys would fail here, as would a key added or left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "x", "y", "w", "h", "confidence"}));
    EXPECT_TRUE(l["text"].is_string());
  }
}

TEST(ReadText, PictureWithoutTextHasNoLines) {
  // The gradient and the red ball are still drawn, so the picture is not blank. The answer has to
  // be an empty array, not null and not an error.
  EXPECT_EQ(text::read_text(render_screen("", 320, TextBox::none).bytes), core::Json::array());
}

TEST(ReadText, BadPicturesAnswerErrorTexts) {
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(11);
  std::vector<std::uint8_t> noise(1000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  noise[0] = 0x42;
  EXPECT_EQ(error_of(noise), text::texts::not_a_picture);

  // A picture cut short keeps its header: it is read as far as it goes, or refused as damaged.
  Screen screen = render_screen("Wild PIDGEY appeared!", 320, TextBox::dark);
  for (std::size_t keep : {std::size_t(40), screen.bytes.size() / 3}) {
    std::vector<std::uint8_t> cut(screen.bytes.begin(), screen.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    std::string error = error_of(cut);
    // Either outcome passes, but any other error text fails.
    EXPECT_TRUE(error == "(no error)" || error == text::texts::damaged) << error;
  }

  // One byte over the limit, with a whole picture at the front and zeros behind it: the start is a
  // real picture, so the refusal has to come from the size.
  std::vector<std::uint8_t> huge(text::kMaxPictureBytes + 1, 0);
  std::copy(screen.bytes.begin(), screen.bytes.end(), huge.begin());
  EXPECT_EQ(error_of(huge), text::texts::too_large);
}

TEST(ReadText, CallsAtOnceEachReadTheirOwnPicture) {
  // Each thread gets a phrase of its own, so a result that reached the wrong caller shows up as a
  // wrong text.
  const std::vector<std::string> phrases = {"Wild PIDGEY appeared!", "A wild ZUBAT appeared!", "Go! PIKACHU!",
                                            "What will EEVEE do?"};
  std::vector<Screen> screens;
  for (std::size_t i = 0; i < phrases.size(); ++i)
    screens.push_back(render_screen(phrases[i], 320, i % 2 ? TextBox::light : TextBox::dark));
  std::vector<std::thread> threads;
  // Sized before the threads start: each one appends to its own element, so no lock is needed and
  // the vector never moves its strings.
  std::vector<std::string> read(phrases.size());
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    // `i` is copied because the loop goes on changing it; the vectors are taken by reference and
    // outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      // letters() drops the brackets of all_text, so three good readings of the first screen give
      // "WILDPIDGEYAPPEARED|" three times over. A stray line with letters or digits in it would
      // add to that and fail the comparison.
      for (int n = 0; n < 3; ++n) read[i] += letters(all_text(text::recognise(screens[i].bytes))) + "|";
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const std::string once = letters(phrases[i]) + "|";
    std::string thrice;
    for (int n = 0; n < 3; ++n) thrice += once;
    EXPECT_EQ(read[i], thrice);
  }
  // Four callers, one or two recognisers: each holds tens of megabytes.
  EXPECT_LE(text::engines().made(), text::kMostEngines);
}

TEST(Engines, MadeAtFirstNeedSharedAndNeverMoreThanTheLimit) {
  // What the page sends to start the recogniser before a text watch reads: a tiny blank
  // picture, which reads as no lines.
  PIX* blank = pixCreate(16, 16, 8);
  // At 8 bits a pixel, setting every bit makes each pixel 255, which is white.
  pixSetAll(blank);
  l_uint8* png = nullptr;
  size_t size = 0;
  ASSERT_EQ(pixWriteMemPng(&png, &size, blank, 0), 0);
  // Copies the encoded bytes, since the buffer Leptonica allocated is released on the next line.
  std::vector<std::uint8_t> picture(png, png + size);
  lept_free(png);
  pixDestroy(&blank);
  EXPECT_TRUE(text::recognise(picture).empty());

  // An object of the test's own, so its count starts at 0 whatever the readings above have made.
  text::Engines engines;
  EXPECT_EQ(engines.made(), 0u);
  const Screen screen = render_screen("Wild PIDGEY appeared!", 320, TextBox::dark);
  text::PixPtr decoded(pixReadMem(screen.bytes.data(), screen.bytes.size()));
  text::Prepared prepared = text::prepare(decoded.get());
  ASSERT_TRUE(prepared.picture);
  // One reading after the other: the same engine, whatever thread reads.
  for (int i = 0; i < 3; ++i)
    std::thread([&] { EXPECT_TRUE(line_reading(engines.read_lines(prepared), "Wild PIDGEY appeared!")); }).join();
  // Each thread was joined before the next one started, so no two readings overlapped and one
  // engine was enough.
  EXPECT_EQ(engines.made(), 1u);

  std::vector<std::thread> threads;
  threads.reserve(4);
  // Four threads with two readings each may now overlap. How many engines that takes depends on
  // timing, so only the upper limit is checked.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int n = 0; n < 2; ++n) EXPECT_TRUE(line_reading(engines.read_lines(prepared), "Wild PIDGEY appeared!"));
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(engines.made(), text::kMostEngines);
}
