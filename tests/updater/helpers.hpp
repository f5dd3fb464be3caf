// Test helpers of the updater: scratch folders, tar.gz archives, signatures made by the real
// minisign tool, and a local HTTP server.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

namespace fs = std::filesystem;

// A fresh folder, removed at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& data,
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write);

struct Entry {
  enum Kind { file, folder, symlink, hardlink } kind = file;
  std::string name;
  std::string data;  // a file's contents, a link's target
};
// Writes a gzip-compressed tar archive holding `entries` (names stored as given).
void write_tar_gz(const fs::path& archive, const std::vector<Entry>& entries);

// Runs a program and answers its exit status.
int run(const std::vector<std::string>& argv);

// The test key pair of the development build.
fs::path test_secret_key();
fs::path test_public_key();
// Another key pair, made for the test with minisign -G.
void make_key_pair(const fs::path& public_key, const fs::path& secret_key);

// The text of the .minisig file that minisign makes for `file` with `secret_key`.
std::string sign(const fs::path& file, const fs::path& secret_key, bool legacy = false,
                 const std::string& trusted_comment = "velmora test");

std::string base64(const std::string& data);

// An HTTP server on 127.0.0.1 answering the paths it was given.
class Server {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // for redirects
  };
  Server();
  ~Server();
  void set(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

// A manifest offering `version` at `url` with the given .minisig text.
std::string manifest(const std::string& version, const std::string& url, const std::string& minisig,
                     const std::string& platform = "linux-x86_64");

}  // namespace velmora::test
