// Getting a game picture ready for the recogniser: grey, larger when small, and black text on
// white whatever the text's colour was, with blank paper round it.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "core/handles.hpp"

namespace velmora::text {

inline void destroy_pix(PIX* pix) { pixDestroy(&pix); }
using PixPtr = core::Owned<PIX, destroy_pix>;

// How much a picture `width` pixels wide is enlarged before reading: ×3 for a 320-pixel frame,
// ×2 up to 479 … 959, none from 960 on. Small game text (6–9 pixels high) reads badly as it
// is.
int upscale_factor(int width);

// An 8-bit grey picture turned into a 1-bit one with the text black on white, for light text
// on dark boxes as well as dark text on light ones. Each tile takes its threshold from the
// area around it (Otsu) and calls the smaller side of that area ink; areas without contrast
// are white. Shapes larger than a quarter of the picture either way are removed unless they can
// be glyphs of big text: bars, thin outlines and frames round something (box frames, panels)
// go. `glyph_height`, when given, receives the typical height of the shapes kept (0: none).
// The outermost `margin` pixels on each side are padding added round the picture: they count
// towards the thresholds of the areas beside them but are never ink, and the quarter is a
// quarter of the picture inside them.
PixPtr binarise(PIX* grey, int* glyph_height = nullptr, int margin = 0);

// The grey of a picture's background as binarise sees it: the middle grey of what is not ink in
// the tiles along the picture's edges (a crop's paper, the inside of a box; not the letters that
// touch an edge, nor a frame along it). White for an empty picture.
int background_grey(PIX* grey);

// A picture made ready for the recogniser, with `margin` pixels of white paper on each side:
// the recogniser reads nothing of letters that touch a picture's edge, and a tight crop of a
// label has them within a pixel or two of it. Inside the margin the picture has the original's
// proportions, so fractions of that part are fractions of the original.
struct Prepared {
  PixPtr picture;
  int margin = 0;
};

// The decoded picture (any depth) made ready: grey, enlarged, given a margin of its background's
// grey, binarised; when its letters come out large (a picture that is mostly text), binarised
// again at the size the recogniser reads best. No picture when Leptonica fails.
Prepared prepare(PIX* decoded);

}  // namespace velmora::text
