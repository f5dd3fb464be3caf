// The bare grab the benchmarks set beside the app's capture, written apart from the app: a
// window redirected once through XComposite, its pixmap named once (or the root window: the whole
// screen) read into a shared-memory image kept for the whole run, then a plain box scale to W
// wide, RGBA. The scale adds each block's rows byte by byte along the whole row first (which the
// compiler does many bytes at a time) and only then across each block, so it is no slower than
// the app's own scaler.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace velmora::bench {

// Each kx × ky block of BGRX pixels (rows `stride` bytes apart) averaged into one RGBA pixel of
// an out_w × out_h picture (a game window's size is usually a whole multiple of the picture's;
// a remainder is left out; a block of at most 257 rows). `rows` is room the scale keeps between
// calls. In bare_scale.cpp, built as the app's scaler is.
void box_scale(const std::uint8_t* data, std::size_t stride, int kx, int ky, std::uint8_t* out, std::uint32_t out_w,
               std::uint32_t out_h, std::vector<std::uint16_t>& rows);

class BareGrab {
 public:
  // A window's own pixels (covered or not, as a watch takes them), or with the root window the
  // whole screen.
  BareGrab(Display* display, Window window, std::uint32_t width) : display_(display), out_w_(width) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a)) throw std::runtime_error("no such window");
    if (window == DefaultRootWindow(display)) {
      drawable_ = window;
    } else {
      XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
      drawable_ = pixmap_ = XCompositeNameWindowPixmap(display, window);
      border_ = a.border_width;
    }
    w_ = a.width;
    h_ = a.height;
    image_ = XShmCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &shm_, w_, h_);
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h_, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display, &shm_);
    XSync(display, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    out_h_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(double(out_w_) * h_ / w_)));
    kx_ = std::max<int>(1, w_ / static_cast<int>(out_w_));
    ky_ = std::max<int>(1, h_ / static_cast<int>(out_h_));
    out_.resize(static_cast<std::size_t>(out_w_) * out_h_ * 4);
  }

  ~BareGrab() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    if (pixmap_) XFreePixmap(display_, pixmap_);
  }
  BareGrab(const BareGrab&) = delete;
  BareGrab& operator=(const BareGrab&) = delete;

  // One frame: the pixels read, then scaled (box_scale).
  const std::vector<std::uint8_t>& grab() {
    XShmGetImage(display_, drawable_, image_, border_, border_, AllPlanes);
    box_scale(reinterpret_cast<const std::uint8_t*>(image_->data), static_cast<std::size_t>(image_->bytes_per_line),
              kx_, ky_, out_.data(), out_w_, out_h_, rows_);
    return out_;
  }

  std::uint32_t out_width() const { return out_w_; }
  std::uint32_t out_height() const { return out_h_; }

 private:
  Display* display_;
  Drawable drawable_ = 0;
  Pixmap pixmap_ = 0;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  int w_ = 0, h_ = 0, border_ = 0, kx_ = 1, ky_ = 1;
  std::uint32_t out_w_, out_h_ = 0;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint16_t> rows_;
};

}  // namespace velmora::bench
