// Owning handles for Xlib's memory and images.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/handles.hpp"

namespace velmora::capture::x11 {

namespace detail {
inline void free_x(void* data) { XFree(data); }
inline void destroy_image(XImage* image) { XDestroyImage(image); }
}  // namespace detail

// Memory Xlib hands out and XFree releases (property data, child lists, class hints' texts).
template <class T>
using XPtr = core::Owned<T, detail::free_x>;
using ImagePtr = core::Owned<XImage, detail::destroy_image>;

}  // namespace velmora::capture::x11
