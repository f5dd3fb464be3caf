// A folder of a test's own under the system's temporary folder, removed with all it holds when
// the test is done with it.
#pragma once

#include <glib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::testing {

class TempFolder {
 public:
  explicit TempFolder(const char* pattern) {
    char* made = g_dir_make_tmp(pattern, nullptr);
    if (made) path_ = made;
    g_free(made);
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmora::testing
