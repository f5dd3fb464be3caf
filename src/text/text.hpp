// Text recognition: the lines of text in one encoded picture (JPEG or PNG), with their boxes as
// fractions of the picture from its top left. Tesseract 5 does the reading.
#pragma once

#include <cstdint>
#include <vector>

#include "core/reply.hpp"
#include "text/error.hpp"
#include "text/lines.hpp"

namespace velmora::text {

// The lines in the recogniser's order; throws Error with a text for the page.
// The first reading of the process starts a recogniser (a few hundred milliseconds); the page
// has it started early by reading a tiny blank picture, which answers no lines.
std::vector<TextLine> recognise(const std::vector<std::uint8_t>& picture);

// The command: the list of TextLine {"text", "x", "y", "w", "h", "confidence"}.
core::Json read_text(const std::vector<std::uint8_t>& picture);

}  // namespace velmora::text
