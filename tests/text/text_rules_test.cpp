// Line conversion, the checks before decoding, and the picture preparation.
#include <gtest/gtest.h>

#include <random>

#include "text/lines.hpp"
#include "text/picture_check.hpp"
#include "text/prepare.hpp"

using namespace velmora::text;

TEST(Lines, BoxesBecomeFractionsFromTheTopLeft) {
  auto line = make_line("Wild PIDGEY appeared!\n", {16, 148, 176, 160}, 320, 180, 88.5f);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Wild PIDGEY appeared!");
  EXPECT_DOUBLE_EQ(line->x, 0.05);
  EXPECT_DOUBLE_EQ(line->y, 148.0 / 180);
  EXPECT_DOUBLE_EQ(line->w, 0.5);
  EXPECT_DOUBLE_EQ(line->h, 12.0 / 180);
  EXPECT_FLOAT_EQ(line->confidence, 0.885f);

  // Only the recogniser's line break goes; other spaces stay.
  EXPECT_EQ(make_line("  A  b \n", {0, 0, 1, 1}, 10, 10, 50)->text, "  A  b ");
  for (const char* blank : {"", "\n", "   \n", " \t"})
    EXPECT_FALSE(make_line(blank, {0, 0, 1, 1}, 10, 10, 95)) << blank;

  EXPECT_FLOAT_EQ(make_line("x", {0, 0, 1, 1}, 10, 10, 130)->confidence, 1.0f);
  EXPECT_FLOAT_EQ(make_line("x", {0, 0, 1, 1}, 10, 10, -4)->confidence, 0.0f);
}

TEST(Lines, JsonKeepsFieldOrderAndShortNumbers) {
  TextLine line{"Go! PIKACHU!", 0.25, 0.5, 0.125, 0.0625, 0.88f};
  EXPECT_EQ(to_json({line}).dump(),
            R"([{"text":"Go! PIKACHU!","x":0.25,"y":0.5,"w":0.125,"h":0.0625,"confidence":0.88}])");
  EXPECT_EQ(to_json({}).dump(), "[]");
}

namespace {

std::vector<std::uint8_t> encoded(int format, int width = 8, int height = 8) {
  PixPtr pix(pixCreate(width, height, 8));
  pixSetAll(pix.get());
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixWriteMem(&data, &size, pix.get(), format), 0);
  std::vector<std::uint8_t> out(data, data + size);
  lept_free(data);
  return out;
}

void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

}  // namespace

TEST(Lines, WordsFarApartBecomeLinesOfTheirOwn) {
  using velmora::text::Word;
  // A name box: "PIDGEY" and "Lv3" stand far apart; "Wild PIDGEY appeared!" is one phrase.
  std::vector<Word> name_box = {{"PIDGEY", {10, 100, 70, 120}, 90}, {"Lv3", {160, 100, 190, 120}, 80}};
  auto pieces = velmora::text::split_at_gaps(name_box);
  ASSERT_EQ(pieces.size(), 2u);
  auto level = velmora::text::make_line(pieces[1], 200, 200);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->text, "Lv3");
  EXPECT_DOUBLE_EQ(level->x, 0.8);

  std::vector<Word> phrase = {
      {"Wild", {10, 10, 40, 30}, 90}, {"PIDGEY", {48, 10, 100, 30}, 70}, {"appeared!", {108, 8, 170, 32}, 80}};
  pieces = velmora::text::split_at_gaps(phrase);
  ASSERT_EQ(pieces.size(), 1u);
  auto line = velmora::text::make_line(pieces[0], 200, 100);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Wild PIDGEY appeared!");
  EXPECT_DOUBLE_EQ(line->x, 0.05);
  EXPECT_DOUBLE_EQ(line->w, 0.8);
  EXPECT_DOUBLE_EQ(line->y, 0.08);
  EXPECT_DOUBLE_EQ(line->h, 0.24);
  EXPECT_FLOAT_EQ(line->confidence, 0.8f);
  EXPECT_TRUE(velmora::text::split_at_gaps({}).empty());
}

TEST(PictureCheck, RefusesBeforeDecoding) {
  EXPECT_EQ(refuse_picture(encoded(IFF_PNG)), std::nullopt);
  EXPECT_EQ(refuse_picture(encoded(IFF_JFIF_JPEG)), std::nullopt);

  // A header that announces 60000 × 60000 pixels in a file of a few hundred bytes.
  auto png = encoded(IFF_PNG);
  put_be(png, 16, 60000, 4);  // IHDR width
  put_be(png, 20, 60000, 4);  // IHDR height
  EXPECT_EQ(refuse_picture(png), texts::too_large);
  auto jpeg = encoded(IFF_JFIF_JPEG);
  std::size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  put_be(jpeg, sof + 5, 60000, 2);  // height
  put_be(jpeg, sof + 7, 60000, 2);  // width
  EXPECT_EQ(refuse_picture(jpeg), texts::too_large);
  auto wide = encoded(IFF_PNG);
  put_be(wide, 16, 4097, 4);
  EXPECT_EQ(refuse_picture(wide), texts::too_large);
  EXPECT_EQ(refuse_picture(encoded(IFF_PNG, 4096, 16)), std::nullopt);

  auto huge = encoded(IFF_PNG);
  huge.resize(kMaxPictureBytes + 1);
  EXPECT_EQ(refuse_picture(huge), texts::too_large);

  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(1000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  noise[0] = 0x00;
  EXPECT_EQ(refuse_picture(noise), texts::not_a_picture);
  EXPECT_EQ(refuse_picture({}), texts::empty);
  EXPECT_EQ(refuse_picture(encoded(IFF_GIF)), texts::not_a_picture);
  EXPECT_EQ(refuse_picture(encoded(IFF_BMP)), texts::not_a_picture);
  // The right first bytes, then nothing a decoder can read.
  std::vector<std::uint8_t> fake_jpeg = noise;
  fake_jpeg[0] = 0xFF;
  fake_jpeg[1] = 0xD8;
  fake_jpeg[2] = 0xFF;
  EXPECT_EQ(refuse_picture(fake_jpeg), texts::damaged);
  std::vector<std::uint8_t> truncated_png(png.begin(), png.begin() + 12);
  EXPECT_EQ(refuse_picture(truncated_png), texts::damaged);
}

TEST(Prepare, UpscaleForSmallPictures) {
  struct Case {
    int width, factor;
  } cases[] = {{320, 3}, {400, 3}, {480, 2}, {640, 2}, {959, 2}, {960, 1}, {1280, 1}, {1, 3}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(upscale_factor(c.width), c.factor) << c.width;
}

namespace {

struct BoxFree {
  void operator()(BOX* box) const { boxDestroy(&box); }
};
std::unique_ptr<BOX, BoxFree> rect(int x, int y, int w, int h) {
  return std::unique_ptr<BOX, BoxFree>(boxCreate(x, y, w, h));
}

// A 300 × 120 grey picture: a flat box of `box` over a background of `around`, with three
// 4-pixel-wide strokes of `ink` inside the box.
PixPtr box_with_strokes(int around, int box, int ink) {
  PixPtr pix(pixCreate(300, 120, 8));
  pixSetAllArbitrary(pix.get(), around);
  pixSetInRectArbitrary(pix.get(), rect(20, 20, 260, 80).get(), box);
  for (int x : {60, 120, 180}) pixSetInRectArbitrary(pix.get(), rect(x, 45, 4, 30).get(), ink);
  return pix;
}

int ink_count(PIX* binary, int x, int y, int w, int h) {
  PixPtr part(pixClipRectangle(binary, rect(x, y, w, h).get(), nullptr));
  l_int32 count = 0;
  pixCountPixels(part.get(), &count, nullptr);
  return count;
}

}  // namespace

TEST(Prepare, TextIsInkWhicheverWayRoundItsColoursAre) {
  // Light text on a dark box, dark text on a light box brighter than what is around it: in
  // both the strokes are the ink and the box is not.
  for (auto [around, box, ink] : {std::array{150, 30, 240}, std::array{150, 250, 40}}) {
    SCOPED_TRACE(testing::Message() << around << "/" << box << "/" << ink);
    PixPtr binary = binarise(box_with_strokes(around, box, ink).get());
    ASSERT_TRUE(binary);
    EXPECT_EQ(pixGetDepth(binary.get()), 1);
    for (int x : {60, 120, 180}) EXPECT_EQ(ink_count(binary.get(), x, 45, 4, 30), 4 * 30);
    EXPECT_EQ(ink_count(binary.get(), 25, 25, 30, 70), 0);  // the box beside the strokes
    EXPECT_EQ(ink_count(binary.get(), 0, 0, 300, 15), 0);   // the background above it
  }
}

TEST(Prepare, FlatAndGentlyShadedAreasHaveNoInk) {
  PixPtr gradient(pixCreate(320, 180, 8));
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) pixSetPixel(gradient.get(), x, y, 200 - y / 4);
  PixPtr binary = binarise(gradient.get());
  EXPECT_EQ(ink_count(binary.get(), 0, 0, 320, 180), 0);
}

namespace {

// Draws a rectangle outline `thickness` pixels wide.
void outline(PIX* pix, int x, int y, int w, int h, int thickness, int value) {
  pixSetInRectArbitrary(pix, rect(x, y, w, thickness).get(), value);
  pixSetInRectArbitrary(pix, rect(x, y + h - thickness, w, thickness).get(), value);
  pixSetInRectArbitrary(pix, rect(x, y, thickness, h).get(), value);
  pixSetInRectArbitrary(pix, rect(x + w - thickness, y, thickness, h).get(), value);
}

}  // namespace

TEST(Prepare, ShapesLargerThanLettersStayOnlyWhenTheyCanBeGlyphs) {
  // Dark shapes on a light 300 × 120 picture, each larger than a quarter of it (75 × 30); the
  // three strokes inside the frames are ordinary letters.
  struct Case {
    const char* what;
    void (*draw)(PIX*);
    int x, y, w, h;  // a part of the shape only, never of the strokes
    bool kept;
  } cases[] = {
      {"a big O", [](PIX* p) { outline(p, 40, 10, 80, 100, 12, 40); }, 40, 10, 80, 12, true},
      {"a big I", [](PIX* p) { pixSetInRectArbitrary(p, rect(60, 10, 20, 100).get(), 40); }, 60, 10, 20, 100, true},
      {"a thin frame round text",
       [](PIX* p) {
         outline(p, 10, 10, 280, 100, 2, 40);
         for (int x : {60, 120, 180}) pixSetInRectArbitrary(p, rect(x, 45, 4, 30).get(), 40);
       },
       10, 10, 280, 2, false},
      {"a thick frame round text",
       [](PIX* p) {
         outline(p, 10, 10, 280, 100, 10, 40);
         for (int x : {60, 120, 180}) pixSetInRectArbitrary(p, rect(x, 45, 4, 30).get(), 40);
       },
       10, 10, 280, 10, false},
      {"a bar", [](PIX* p) { pixSetInRectArbitrary(p, rect(10, 50, 280, 12).get(), 40); }, 10, 50, 280, 12, false},
      {"an empty outline", [](PIX* p) { outline(p, 100, 10, 100, 100, 2, 40); }, 100, 10, 100, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PixPtr pix(pixCreate(300, 120, 8));
    pixSetAllArbitrary(pix.get(), 200);
    c.draw(pix.get());
    PixPtr binary = binarise(pix.get());
    ASSERT_TRUE(binary);
    EXPECT_EQ(ink_count(binary.get(), c.x, c.y, c.w, c.h), c.kept ? c.w * c.h : 0);
    if (std::string(c.what).find("text") != std::string::npos) {
      for (int x : {60, 120, 180}) EXPECT_EQ(ink_count(binary.get(), x, 45, 4, 30), 4 * 30);
    }
  }
}

TEST(Prepare, GivesTheTypicalHeightOfTheLettersKept) {
  // Five letters 40 pixels high and two specks beside them.
  PixPtr pix(pixCreate(400, 120, 8));
  pixSetAllArbitrary(pix.get(), 220);
  for (int x : {40, 100, 160, 220, 280}) pixSetInRectArbitrary(pix.get(), rect(x, 40, 8, 40).get(), 30);
  for (int x : {320, 340}) pixSetInRectArbitrary(pix.get(), rect(x, 76, 4, 4).get(), 30);
  int height = -1;
  ASSERT_TRUE(binarise(pix.get(), &height));
  EXPECT_EQ(height, 40);
  PixPtr blank(pixCreate(400, 120, 8));
  pixSetAllArbitrary(blank.get(), 220);
  ASSERT_TRUE(binarise(blank.get(), &height));
  EXPECT_EQ(height, 0);
}

TEST(Prepare, BackgroundIsWhatIsNotInkAlongTheEdges) {
  // 300 × 80 pictures; bars 6 pixels wide every 20 (letters cut at their ink touch the edges).
  struct Case {
    const char* what;
    int paper, ink;
    int frame;  // the width of an outline of ink along the edges, 0 for none
    int expected;
  } cases[] = {
      {"dark letters touching the edges of light paper", 230, 40, 0, 230},
      {"light letters touching the edges of a dark plate", 30, 240, 0, 30},
      {"a dark frame along the edges of a light box", 240, 50, 3, 240},
      {"a light frame along the edges of a dark box", 28, 250, 3, 28},
      {"one flat grey", 128, 128, 0, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PixPtr pix(pixCreate(300, 80, 8));
    pixSetAllArbitrary(pix.get(), c.paper);
    // Inside a frame the bars stand clear of it; without one they run from edge to edge.
    const int top = c.frame ? 20 : 0, height = c.frame ? 40 : 80;
    for (int x = 0; x < 300; x += 20) pixSetInRectArbitrary(pix.get(), rect(x, top, 6, height).get(), c.ink);
    if (c.frame) outline(pix.get(), 0, 0, 300, 80, c.frame, c.ink);
    EXPECT_EQ(background_grey(pix.get()), c.expected);
  }
}

TEST(Prepare, AMarginChangesNoInkAwayFromTheEdges) {
  // Small squares of many greys, apart from each other, all over a 960 × 540 picture: every tile
  // has its own threshold, and no shape is large enough to be judged as a whole.
  PixPtr pix(pixCreate(960, 540, 8));
  pixSetAllArbitrary(pix.get(), 180);
  std::mt19937 random(5);
  for (int y = 0; y < 540; y += 18)
    for (int x = 0; x < 960; x += 18) pixSetInRectArbitrary(pix.get(), rect(x, y, 10, 10).get(), random() % 256);
  PixPtr plain = binarise(pix.get());
  ASSERT_TRUE(plain);
  for (int margin : {5, 12, 40}) {
    SCOPED_TRACE(margin);
    // Black round a mostly light picture: were it judged as the picture is, it would be ink.
    PixPtr framed(pixAddBorder(pix.get(), margin, 0));
    PixPtr binary = binarise(framed.get(), nullptr, margin);
    ASSERT_TRUE(binary);
    const int width = pixGetWidth(binary.get()), height = pixGetHeight(binary.get());
    EXPECT_EQ(ink_count(binary.get(), 0, 0, width, margin), 0);
    EXPECT_EQ(ink_count(binary.get(), 0, height - margin, width, margin), 0);
    EXPECT_EQ(ink_count(binary.get(), 0, 0, margin, height), 0);
    EXPECT_EQ(ink_count(binary.get(), width - margin, 0, margin, height), 0);
    // Further than two tiles (32 pixels each) from the edges, whose thresholds are taken over
    // areas that reach the margin, the same ink as without it.
    PixPtr inside(pixRemoveBorder(binary.get(), margin));
    PixPtr a(pixClipRectangle(inside.get(), rect(64, 64, 960 - 128, 540 - 128).get(), nullptr));
    PixPtr b(pixClipRectangle(plain.get(), rect(64, 64, 960 - 128, 540 - 128).get(), nullptr));
    l_int32 same = 0;
    pixEqual(a.get(), b.get(), &same);
    EXPECT_TRUE(same);
  }
}

TEST(Prepare, ThePreparedPictureHasAMarginOfPaper) {
  // Dark bars on light paper reaching every edge of a 200 × 16 picture, as a label cut at its ink.
  PixPtr pix(pixCreate(200, 16, 8));
  pixSetAllArbitrary(pix.get(), 235);
  for (int x = 0; x < 200; x += 16) pixSetInRectArbitrary(pix.get(), rect(x, 0, 5, 16).get(), 35);
  Prepared prepared = prepare(pix.get());
  ASSERT_TRUE(prepared.picture);
  const int margin = prepared.margin;
  ASSERT_GT(margin, 0);
  // Enlarged ×3, the margin round it.
  EXPECT_EQ(pixGetWidth(prepared.picture.get()), 600 + 2 * margin);
  EXPECT_EQ(pixGetHeight(prepared.picture.get()), 48 + 2 * margin);
  PixPtr inside(pixRemoveBorder(prepared.picture.get(), margin));
  EXPECT_EQ(ink_count(prepared.picture.get(), 0, 0, 600 + 2 * margin, 48 + 2 * margin),
            ink_count(inside.get(), 0, 0, 600, 48));
  // The bars are the ink, the first one against the left edge included; the paper is not.
  EXPECT_GE(ink_count(inside.get(), 0, 0, 15, 48), 15 * 48 * 9 / 10);
  EXPECT_EQ(ink_count(inside.get(), 18, 3, 27, 42), 0);
}
