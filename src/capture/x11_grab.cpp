// Grabbing pixels: a window's own (through XComposite where the server has it) or a rectangle
// of the screen, read into memory the session keeps.
#include <X11/extensions/Xcomposite.h>

#include <algorithm>

#include "capture/pixels.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

namespace {

// Windows redirected by this connection; forgotten (not unredirected) past this many.
constexpr std::size_t kWindowsKept = 256;

}  // namespace

GrabResult Session::grab_window(std::uint32_t id) {
  const Window w = id;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(display_.get(), w, &wa)) {
    take_error();
    return Fault::window_gone;
  }
  if (wa.map_state != IsViewable) return Fault::window_hidden;
  if (composite_) return grab_redirected(w, wa);

  // Without XComposite: what the screen shows of the window.
  Window child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(display_.get(), w, root_, 0, 0, &x, &y, &child)) {
    take_error();
    return Fault::window_gone;
  }
  return grab_screen(x, y, static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height));
}

GrabResult Session::grab_redirected(Window w, XWindowAttributes wa) {
  // The window is redirected once and stays so while this connection lives: its pixmap then
  // holds all of it, covered parts included. Redirecting again on every call would make the
  // server repaint it each time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 || !redirected_.contains(w)) {
      if (redirected_.size() >= kWindowsKept) redirected_.clear();
      XCompositeRedirectWindow(display_.get(), w, CompositeRedirectAutomatic);
      if (take_error()) break;
      redirected_.insert(w);
    }
    Pixmap pixmap = XCompositeNameWindowPixmap(display_.get(), w);
    GrabResult result = read(pixmap, wa.visual, wa.depth, wa.border_width, wa.border_width,
                             static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height));
    XFreePixmap(display_.get(), pixmap);
    if (std::holds_alternative<SourceView>(result)) return result;  // nothing failed: no error to wait for
    take_error();
    if (std::get<Fault>(result) == Fault::unsupported) return result;
    // A window id used again by a new window: not redirected yet, so try once more.
  }
  redirected_.erase(w);
  if (!XGetWindowAttributes(display_.get(), w, &wa)) {
    take_error();
    return Fault::window_gone;
  }
  return wa.map_state == IsViewable ? Fault::read_failed : Fault::window_hidden;
}

GrabResult Session::grab_screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  Window root_return = 0;
  int rx = 0, ry = 0;
  unsigned int root_width = 0, root_height = 0, border = 0, depth = 0;
  XGetGeometry(display_.get(), root_, &root_return, &rx, &ry, &root_width, &root_height, &border, &depth);
  const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(x) + width, root_width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(y) + height, root_height);

  auto black = [&] {
    composed_.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < composed_.size(); i += 4) {
      composed_[i] = composed_[i + 1] = composed_[i + 2] = 0;
      composed_[i + 3] = 255;
    }
  };
  if (left >= right || top >= bottom) {
    black();
    return rgba_view(composed_.data(), width, height);
  }
  const int screen = DefaultScreen(display_.get());
  GrabResult part =
      read(root_, DefaultVisual(display_.get(), screen), DefaultDepth(display_.get(), screen), static_cast<int>(left),
           static_cast<int>(top), static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
  if (!std::holds_alternative<SourceView>(part)) return part;
  const SourceView inside = std::get<SourceView>(part);
  if (inside.width == width && inside.height == height) return part;

  // Partly off the screen: the rest is opaque black.
  black();
  for (std::uint32_t row = 0; row < inside.height; ++row) {
    const std::uint8_t* p = inside.data + std::size_t(row) * inside.stride;
    std::uint8_t* out = composed_.data() + ((std::size_t(top - y) + row) * width + std::size_t(left - x)) * 4;
    for (std::uint32_t col = 0; col < inside.width; ++col, p += 4, out += 4) {
      const std::uint8_t a = inside.alpha < 0 ? 255 : p[inside.alpha];
      out[0] = std::min(p[inside.red], a);
      out[1] = std::min(p[inside.green], a);
      out[2] = std::min(p[inside.blue], a);
      out[3] = a;
    }
  }
  return rgba_view(composed_.data(), width, height);
}

GrabResult Session::read(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                         std::uint32_t height) {
  drop_image();
  XImage* image = shm_ ? read_shared(drawable, visual, depth, x, y, width, height) : nullptr;
  image_shared_ = image != nullptr;
  if (!image) image = XGetImage(display_.get(), drawable, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) {
    take_error();
    return Fault::read_failed;
  }
  image_.reset(image);
  PixelLayout layout{image->bits_per_pixel,
                     image->byte_order == MSBFirst,
                     static_cast<std::uint32_t>(visual->red_mask),
                     static_cast<std::uint32_t>(visual->green_mask),
                     static_cast<std::uint32_t>(visual->blue_mask),
                     depth == 32};
  const RawImage raw{reinterpret_cast<const std::uint8_t*>(image->data), width, height,
                     static_cast<std::size_t>(image->bytes_per_line), layout};
  // The usual layouts are scaled straight from the image; others are converted first.
  if (auto view = byte_view(raw)) return *view;
  if (!supported(layout)) return Fault::unsupported;
  converted_.resize(std::size_t(width) * height * 4);
  to_rgba(raw, converted_.data());
  return rgba_view(converted_.data(), width, height);
}

}  // namespace velmora::capture::x11
