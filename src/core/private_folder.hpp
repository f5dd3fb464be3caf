// A folder of this user's own in which files are written for another program to load by path
// (the page extension for WebKit's web process, the tray picture for the panel). The path handed
// over must name the folder that was checked, for as long as the app runs: so the base folder is
// resolved first (no link left in it), every folder on the resolved path is opened one by one
// without following links and checked on the opened folder itself (nobody but this user or root
// can change it, or it is sticky), and the files are written relative to the opened folder. A
// link that another user can swap is never walked through again after the check.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/handles.hpp"

namespace velmora::core {

class PrivateFolder {
 public:
  // The folder `name` directly below `base`, made with mode 0700 when missing. Nothing, with
  // `why` set, when `base` or a folder above it can be changed by another user, or when `name`
  // is not a folder of this user's that only this user can write.
  static std::optional<PrivateFolder> open(const std::string& base, const std::string& name, std::string& why);

  // The folder's resolved path: the one to hand over.
  const std::string& path() const { return path_; }

  // Makes the file `name` a plain file of this user's holding exactly `bytes`, readable by this
  // user alone (`mode` without the group's and others' bits). A file already holding exactly
  // them is left as it is; anything else there (other bytes, a link, a file others may write) is
  // replaced in one rename by a copy written aside.
  bool write_file(const std::string& name, std::span<const std::uint8_t> bytes, mode_t mode, std::string& why) const;

  // A file of this user's holding exactly `bytes` that has no name in the folder: it is made under
  // a fresh name and unlinked at once, so nobody can open, replace or change it by a name before
  // it is used (load it by /proc/self/fd). Answers it open for reading and writing, or -1 with
  // `why` set.
  core::UniqueFd write_unnamed(std::span<const std::uint8_t> bytes, mode_t mode, std::string& why) const;

 private:
  PrivateFolder(core::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  bool holds(const std::string& name, std::span<const std::uint8_t> bytes) const;
  // A new file under a hidden name no loader takes, open for writing; -1 with `why` set.
  core::UniqueFd create_aside(std::string& name, std::string& why) const;

  core::UniqueFd fd_;
  std::string path_;
};

}  // namespace velmora::core
