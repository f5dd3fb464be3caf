// The recogniser of the calling thread: one Tesseract engine per thread, made at its first
// reading and kept for the thread's life.
#pragma once

#include <leptonica/allheaders.h>

#include <vector>

#include "text/lines.hpp"

namespace velmora::text {

// Leptonica's messages and Tesseract's diagnostics off, once for the process (they are
// process-wide settings), before any picture is looked at: nothing a picture holds reaches a
// log.
void quiet_libraries();

// Reads the lines of a prepared (binarised) picture. Throws shell::CommandError when the
// engine cannot start or the reading fails.
std::vector<TextLine> read_lines(PIX* prepared);

namespace texts {
inline constexpr const char* no_engine =
    "Text recognition needs Tesseract's English data (the tesseract-ocr-eng package). Install it and try again.";
inline constexpr const char* failed = "Text recognition failed on this picture.";
}  // namespace texts

}  // namespace velmora::text
