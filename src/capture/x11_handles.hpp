// Owning handles for Xlib's connections, memory and images.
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
// A connection to the X server, closed when it goes.
using DisplayPtr = core::Owned<Display, XCloseDisplay>;
// The texts of a text property, as Xutf8TextPropertyToTextList hands them out.
using TextListPtr = core::Owned<char*, XFreeStringList>;

}  // namespace velmora::capture::x11
