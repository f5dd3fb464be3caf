/*
 * Unpacks a gzip-compressed tar into a folder and answers the path of the one executable with the
 * wanted name. The archive is read twice: scan walks the entries without writing and refuses
 * links, outside paths, too many entries or too much data, then extract_here writes them out.
 * Extraction runs in a short-lived thread whose working folder is the target, and its exception is
 * carried back to the caller. A failure during the second pass can leave files in the target
 * folder.
 */
#include "updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/handles.hpp"
#include "updater/error.hpp"

namespace velmora::updater {

namespace {

// Makes libarchive itself refuse "..", absolute paths and writing through symbolic links. No
// permission flag is set, so modes follow the umask.
constexpr int secure_flags =
    ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

using Reader = core::Owned<archive, archive_read_free>;
using Writer = core::Owned<archive, archive_write_free>;

// libarchive answers null when it has recorded no error text.
std::string why(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown error";
}

Reader open_reader(const std::filesystem::path& file) {
  Reader r(archive_read_new());
  if (!r) throw Error("The update could not be unpacked.");
  archive_read_support_filter_gzip(r.get());
  archive_read_support_format_tar(r.get());
  if (archive_read_open_filename(r.get(), file.c_str(), std::size_t{64} * 1024) != ARCHIVE_OK)
    throw Error("The update is not a .tar.gz archive: " + why(r.get()) + ".");
  return r;
}

// The entry's path without "." parts and without a trailing slash; refuses absolute paths and
// "..". Empty for the archive's own top folder.
std::string clean_path(const char* raw) {
  if (!raw || !*raw) throw Error("The update holds an entry without a name.");
  std::string_view p(raw);
  if (p.front() == '/') throw Error("The update holds an entry with an absolute path: " + std::string(p) + ".");
  std::vector<std::string_view> parts;
  // "./velmora-0.3.2//bin/" becomes "velmora-0.3.2/bin", while "./" leaves no parts and so answers
  // an empty path.
  while (!p.empty()) {
    auto slash = p.find('/');
    auto part = p.substr(0, slash);
    if (part == "..") throw Error("The update holds an entry outside its folder: " + std::string(raw) + ".");
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  std::string out;
  for (auto part : parts) out += (out.empty() ? "" : "/") + std::string(part);
  return out;
}

// For the name velmora, "velmora" and "velmora-0.3.2/velmora" match, but "a/b/velmora" doesn't:
// one folder at most may stand above it.
bool is_executable_path(const std::string& path, std::string_view name) {
  if (path == name) return true;
  auto slash = path.find('/');
  return slash != std::string::npos && path.find('/', slash + 1) == std::string::npos &&
         std::string_view(path).substr(slash + 1) == name;
}

// First pass: every entry is checked; answers the executable's path inside the archive.
std::string scan(const std::filesystem::path& file, std::string_view name, const UnpackLimits& limits) {
  Reader r = open_reader(file);
  std::vector<std::string> executables;
  std::size_t entries = 0, total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(r.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings let the entry through; results below ARCHIVE_WARN mean it can't be used.
    if (rc < ARCHIVE_WARN) throw Error("The update archive is damaged: " + why(r.get()) + ".");
    std::string path = clean_path(archive_entry_pathname(entry));
    auto type = archive_entry_filetype(entry);
    // A hard link can be listed as a regular file, so the link fields are tested besides the type.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      throw Error("The update holds an entry that is not a file or folder: " + path + ".");
    if (++entries > limits.max_entries) throw Error("The update holds too many entries.");
    la_int64_t size = archive_entry_size(entry);
    // total never exceeds the limit, so the subtraction can't wrap as a sum could. With a limit of
    // 100 and 70 counted, an entry of 31 is refused.
    if (size < 0 || static_cast<std::size_t>(size) > limits.max_total_bytes - total)
      throw Error("The update unpacks to more than its limit.");
    total += static_cast<std::size_t>(size);
    if (type == AE_IFREG && is_executable_path(path, name)) executables.push_back(path);
    archive_read_data_skip(r.get());
  }
  if (executables.empty()) throw Error("The update holds no " + std::string(name) + " executable.");
  // The same path listed twice also counts as two.
  if (executables.size() > 1) throw Error("The update holds more than one " + std::string(name) + " executable.");
  return executables.front();
}

void copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return;
    if (rc < ARCHIVE_WARN) throw Error("The update archive is damaged: " + why(in) + ".");
    // The offset goes along with the block, so holes in a sparse file keep their place.
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      throw Error("The update could not be unpacked: " + why(out) + ".");
  }
}

// Second pass, with the working folder at the target (see unpack_executable).
void extract_here(const std::filesystem::path& file) {
  Reader r = open_reader(file);
  Writer w(archive_write_disk_new());
  if (!w) throw Error("The update could not be unpacked.");
  archive_write_disk_set_options(w.get(), secure_flags);
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(r.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) throw Error("The update archive is damaged: " + why(r.get()) + ".");
    if (clean_path(archive_entry_pathname(entry)).empty()) continue;  // the top folder itself
    if (archive_write_header(w.get(), entry) < ARCHIVE_WARN)
      throw Error("The update could not be unpacked: " + why(w.get()) + ".");
    if (archive_entry_size(entry) > 0) copy_data(r.get(), w.get());
    if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN)
      throw Error("The update could not be unpacked: " + why(w.get()) + ".");
  }
  // Closing applies work put off until the end, such as folder permissions, so even a warning
  // counts as failure here.
  if (archive_write_close(w.get()) != ARCHIVE_OK)
    throw Error("The update could not be unpacked: " + why(w.get()) + ".");
}

}  // namespace

std::filesystem::path unpack_executable(const std::filesystem::path& archive, const std::filesystem::path& into,
                                        std::string_view name, const UnpackLimits& limits) {
  std::string inside = scan(archive, name, limits);
  // Made absolute before the worker changes folder, which would give a relative path another
  // meaning.
  std::filesystem::path source = std::filesystem::absolute(archive);
  // libarchive writes relative to the working folder; a thread of our own, with its own working
  // folder, keeps the rest of the process where it was.
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      // unshare gives this thread its own working folder first; without it chdir would move every
      // thread of the process.
      if (::unshare(CLONE_FS) != 0 || ::chdir(into.c_str()) != 0)
        throw Error("The update could not be unpacked: " + std::string(std::strerror(errno)) + ".");
      extract_here(source);
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is kept and thrown
      // again after the join.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  std::filesystem::path result = into / inside;
  struct stat st {};
  // lstat doesn't follow links, so the result must itself be a regular file.
  if (::lstat(result.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Error("The update's " + std::string(name) + " executable was not unpacked.");
  return result;
}

}  // namespace velmora::updater
