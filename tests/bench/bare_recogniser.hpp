// The floor the benchmarks set beside the app's recogniser.
#pragma once

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::bench {

// A Tesseract engine with the app's settings and nothing else: the picture decoded and read as
// it is.
class BareRecogniser {
 public:
  BareRecogniser() {
    setMsgSeverity(L_SEVERITY_NONE);
    const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values = {"0", "0"};
    if (api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
      throw std::runtime_error("no Tesseract data");
  }
  ~BareRecogniser() { api_.End(); }
  BareRecogniser(const BareRecogniser&) = delete;
  BareRecogniser& operator=(const BareRecogniser&) = delete;
  void read(const std::vector<std::uint8_t>& bytes) {
    PIX* pix = pixReadMem(bytes.data(), bytes.size());
    api_.SetImage(pix);
    std::unique_ptr<char[]> text(api_.GetUTF8Text());
    api_.Clear();
    pixDestroy(&pix);
  }

 private:
  tesseract::TessBaseAPI api_;
};

}  // namespace velmora::bench
