// Owning handles for what the C libraries hand out: each handle frees its object once, when it
// goes, so no path (an early return, an exception) leaks one or frees it twice. Libraries that
// only some modules use (Xlib, Leptonica, curl, ...) get their handles from `Owned` beside
// their code.
#pragma once

#include <glib-object.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace velmora::core {

// Calls `Free` on the object when the handle goes (never on null).
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

// `std::unique_ptr` freeing its object with `Free`: Owned<GKeyFile, g_key_file_unref>.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
// Memory of GLib's to be released with g_free (strings it made).
template <class T = gchar>
using GFreePtr = Owned<T, g_free>;

// Takes a new reference to an object that another owner keeps too.
template <class T>
GObjectPtr<T> take_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// Owns a new GVariant: its floating reference is sunk, or a full one kept.
inline GVariantPtr take_variant(GVariant* value) { return GVariantPtr(g_variant_ref_sink(value)); }

// The signals an object has connected on a GObject with itself as their data: disconnected by
// that data when the holder goes, unless the GObject has gone first (it is held weakly).
class SignalsOn {
 public:
  SignalsOn() = default;
  ~SignalsOn() { release(); }
  SignalsOn(const SignalsOn&) = delete;
  SignalsOn& operator=(const SignalsOn&) = delete;

  // Remembers `object`, on which signals with `data` are (to be) connected.
  void hold(gpointer object, gpointer data) {
    release();
    object_ = G_OBJECT(object);
    data_ = data;
    g_object_add_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
  }

 private:
  void release() {
    if (!object_) return;
    g_signal_handlers_disconnect_by_data(object_, data_);
    g_object_remove_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
    object_ = nullptr;
  }
  GObject* object_ = nullptr;
  gpointer data_ = nullptr;
};

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace velmora::core
