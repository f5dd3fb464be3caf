// The floor the benchmarks set beside the app's recogniser.
#pragma once

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::bench {

// A Tesseract engine with the app's settings and nothing else: the picture decoded and read as
// it is, or enlarged as the app enlarges a 320-pixel picture before it reads it (×3).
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
  // Packed RGBA pixels read as they are (grey and enlarged `upscale` times when asked);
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
    if (upscale > 1) pix = enlarged(pix, upscale);
    api_.SetImage(pix);
    std::unique_ptr<char[]> text(api_.GetUTF8Text());
    api_.Clear();
    pixDestroy(&pix);
    return text ? std::string(text.get()) : std::string();
  }
  // An encoded picture decoded, made grey and enlarged `upscale` times (smoothly, by Leptonica),
  // then read.
  void read(const unsigned char* bytes, std::size_t size, int upscale = 1) {
    PIX* decoded = pixReadMem(bytes, size);
    if (!decoded) return;
    PIX* pix = upscale > 1 ? enlarged(decoded, upscale) : decoded;
    api_.SetImage(pix);
    std::unique_ptr<char[]> text(api_.GetUTF8Text());
    api_.Clear();
    pixDestroy(&pix);
  }
  void read(const std::vector<std::uint8_t>& bytes, int upscale = 1) { read(bytes.data(), bytes.size(), upscale); }

 private:
  // The picture grey and `upscale` times larger, smoothly; the picture given is destroyed.
  static PIX* enlarged(PIX* pix, int upscale) {
    PIX* grey = pixConvertRGBToLuminance(pix);
    PIX* larger = pixScaleGrayLI(grey, static_cast<l_float32>(upscale), static_cast<l_float32>(upscale));
    pixDestroy(&grey);
    pixDestroy(&pix);
    return larger;
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace velmora::bench
