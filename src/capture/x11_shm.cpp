// Shared memory with the X server: one MIT-SHM segment kept between frames, which the server
// writes each read into.
#include <sys/ipc.h>
#include <sys/shm.h>

#include "capture/x11_handles.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

namespace {

// The segment is kept between frames of the same size, up to that of a 4K display; a larger one
// is made for its frame and dropped after it.
constexpr std::size_t kKeptSegmentBytes = 32u << 20;
constexpr std::size_t kPageBytes = 4096;

// An image whose pixels are the segment's: they are not the image's to free.
void destroy_shared(ImagePtr image) {
  if (image) image->data = nullptr;
}

}  // namespace

XImage* Session::read_shared(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                             std::uint32_t height) {
  ImagePtr image(XShmCreateImage(display_.get(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                                 width, height));
  if (!image) return nullptr;
  if (!ensure_segment(std::size_t(image->bytes_per_line) * height)) return nullptr;
  image->data = segment_.shmaddr;
  if (!XShmGetImage(display_.get(), drawable, image.get(), x, y, AllPlanes)) {
    take_error();
    destroy_shared(std::move(image));
    return nullptr;
  }
  return image.release();
}

void Session::drop_image() {
  if (!image_) return;
  if (image_shared_) destroy_shared(std::move(image_));
  image_.reset();
  if (segment_size_ > kKeptSegmentBytes) drop_segment();
}

bool Session::ensure_segment(std::size_t bytes) {
  const std::size_t size = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  // Frames of the same size (or near it) reuse the segment; another size gets one of its own,
  // so a segment never holds far more than its frames need.
  if (segment_size_ >= size && segment_size_ / 2 <= size) return true;
  drop_segment();
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) {
    shm_ = false;
    return false;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr): shmat's failure value
    shmctl(id, IPC_RMID, nullptr);
    shm_ = false;
    return false;
  }
  segment_.shmid = id;
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  const Status attached = XShmAttach(display_.get(), &segment_);
  const int error = take_error();
  shmctl(id, IPC_RMID, nullptr);  // freed once both sides have let go
  if (!attached || error) {
    // A server that cannot share memory with us (another host, another namespace).
    shmdt(address);
    segment_ = {};
    shm_ = false;
    return false;
  }
  segment_size_ = size;
  return true;
}

void Session::drop_segment() {
  if (!segment_size_) return;
  XShmDetach(display_.get(), &segment_);
  take_error();
  shmdt(segment_.shmaddr);
  segment_ = {};
  segment_size_ = 0;
}

}  // namespace velmora::capture::x11
