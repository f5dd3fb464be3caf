// The recognisers: Tesseract engines shared by the threads that read, at most two for the
// process. Starting one costs a few hundred milliseconds and it holds tens of megabytes, so
// each is made at its first need and kept; a reading borrows a free one, makes one while
// fewer than the limit exist, or waits for one to come free.
#pragma once

#include <leptonica/allheaders.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "text/error.hpp"
#include "text/lines.hpp"
#include "text/prepare.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace velmora::text {

// Leptonica's messages and Tesseract's diagnostics off, once for the process (they are
// process-wide settings), before any picture is looked at: nothing a picture holds reaches a
// log.
void quiet_libraries();

inline constexpr std::size_t kMostEngines = 2;

class Engines {
 public:
  explicit Engines(std::size_t most = kMostEngines);
  ~Engines();
  Engines(const Engines&) = delete;
  Engines& operator=(const Engines&) = delete;

  // Reads the lines of a prepared (binarised) picture, their boxes as fractions of the picture
  // inside its margin. Throws Error when no engine can start or the reading fails.
  std::vector<TextLine> read_lines(const Prepared& prepared);
  // How many engines have been made.
  std::size_t made() const;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> borrow();
  void give_back(std::unique_ptr<tesseract::TessBaseAPI> engine);

  const std::size_t most_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> free_;
  std::size_t made_ = 0;
};

// The process's engines.
Engines& engines();

// Reads with the process's engines.
std::vector<TextLine> read_lines(const Prepared& prepared);

namespace texts {
inline constexpr const char* no_engine =
    "Text recognition needs Tesseract's English data (the tesseract-ocr-eng package). Install it and try again.";
inline constexpr const char* failed = "Text recognition failed on this picture.";
}  // namespace texts

}  // namespace velmora::text
