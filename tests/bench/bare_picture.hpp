// What a watch does with each frame besides taking it, done bare for the benchmarks' floors and
// written apart from the app: the frame made into a JPEG at quality 80 (as a page's canvas makes
// one, libjpeg-turbo's default settings), that JPEG decoded again, and a box cut out of it at
// 48 × 27 by bilinear sampling and set beside a reference by the mean difference of its bytes,
// once for each console that watches the frame.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace velmora::bench {

class BarePicture {
 public:
  BarePicture() : encoder_(tjInitCompress()), decoder_(tjInitDecompress()) {
    if (!encoder_ || !decoder_) throw std::runtime_error("no JPEG codec");
  }
  ~BarePicture() {
    tjFree(jpeg_);
    tjDestroy(encoder_);
    tjDestroy(decoder_);
  }
  BarePicture(const BarePicture&) = delete;
  BarePicture& operator=(const BarePicture&) = delete;

  // The frame (RGBA rows) as a JPEG, then that JPEG decoded, a box (fractions of the picture)
  // cut from it and compared, `boxes` times: answers the box's difference from the last box cut
  // (0 … 1).
  double take(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, int boxes = 1) {
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    unsigned long size = tjBufSize(w, h, TJSAMP_420);
    if (size > capacity_) {
      tjFree(jpeg_);
      jpeg_ = tjAlloc(static_cast<int>(size));
      capacity_ = size;
    }
    if (tjCompress2(encoder_, rgba.data(), w, 0, h, TJPF_RGBA, &jpeg_, &size, TJSAMP_420, 80, TJFLAG_NOREALLOC) != 0)
      throw std::runtime_error(tjGetErrorStr2(encoder_));
    jpeg_size_ = size;
    decoded_.resize(rgba.size());
    if (tjDecompress2(decoder_, jpeg_, size, decoded_.data(), w, 0, h, TJPF_RGBA, 0) != 0)
      throw std::runtime_error(tjGetErrorStr2(decoder_));
    double difference = 0;
    for (int n = 0; n < boxes; ++n) {
      crop(width, height);
      difference = 0;
      for (std::size_t i = 0; i < box_.size(); ++i) difference += std::abs(int(box_[i]) - int(reference_[i]));
      reference_.swap(box_);
    }
    return difference / (255.0 * double(box_.size()));
  }

  // The last JPEG made.
  const unsigned char* jpeg() const { return jpeg_; }
  std::size_t jpeg_size() const { return jpeg_size_; }

 private:
  static constexpr int kBoxWidth = 48, kBoxHeight = 27;
  static constexpr double kX = 0.3, kY = 0.3, kW = 0.4, kH = 0.3;

  // Each of the box's pixels from the four decoded pixels round its centre.
  void crop(std::uint32_t width, std::uint32_t height) {
    box_.resize(std::size_t(kBoxWidth) * kBoxHeight * 3);
    reference_.resize(box_.size());
    const double step_x = kW * width / kBoxWidth, step_y = kH * height / kBoxHeight;
    auto at = [&](int x, int y, int c) {
      x = std::clamp(x, 0, int(width) - 1);
      y = std::clamp(y, 0, int(height) - 1);
      return double(decoded_[(std::size_t(y) * width + std::size_t(x)) * 4 + std::size_t(c)]);
    };
    std::size_t o = 0;
    for (int j = 0; j < kBoxHeight; ++j) {
      const double sy = kY * height + (j + 0.5) * step_y - 0.5;
      const int y0 = int(std::floor(sy));
      const double fy = sy - y0;
      for (int i = 0; i < kBoxWidth; ++i) {
        const double sx = kX * width + (i + 0.5) * step_x - 0.5;
        const int x0 = int(std::floor(sx));
        const double fx = sx - x0;
        for (int c = 0; c < 3; ++c) {
          const double upper = at(x0, y0, c) + (at(x0 + 1, y0, c) - at(x0, y0, c)) * fx;
          const double lower = at(x0, y0 + 1, c) + (at(x0 + 1, y0 + 1, c) - at(x0, y0 + 1, c)) * fx;
          box_[o++] = static_cast<std::uint8_t>(std::lround(upper + (lower - upper) * fy));
        }
      }
    }
  }

  tjhandle encoder_, decoder_;
  unsigned char* jpeg_ = nullptr;
  unsigned long capacity_ = 0;
  std::size_t jpeg_size_ = 0;
  std::vector<std::uint8_t> decoded_, box_, reference_;
};

}  // namespace velmora::bench
