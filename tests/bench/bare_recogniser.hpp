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
  // Packed RGBA pixels read as they are (upscaled `upscale` times by Leptonica when asked);
  // answers the text.
  std::string read_pixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, int upscale = 1) {
    PIX* pix = pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 32);
    pixSetSpp(pix, 3);  // RGB, as a decoded picture is
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
        composeRGBPixel(p[0], p[1], p[2], data + static_cast<std::size_t>(y) * wpl + x);
      }
    if (upscale > 1) {
      PIX* larger = pixScale(pix, static_cast<l_float32>(upscale), static_cast<l_float32>(upscale));
      pixDestroy(&pix);
      pix = larger;
    }
    api_.SetImage(pix);
    std::unique_ptr<char[]> text(api_.GetUTF8Text());
    api_.Clear();
    pixDestroy(&pix);
    return text ? std::string(text.get()) : std::string();
  }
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
