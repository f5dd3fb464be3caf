/*
 * Makes the inputs of the updater tests and serves them. An archive is written to disk, signed by
 * running the minisign program, and its bytes are handed to the local server; the manifest then
 * ties the archive's address to its signature. Failures while making archives, keys or signatures
 * mostly surface as exceptions, so a test stops there.
 */
#include "helpers.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmora::test {

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "velmora-updater-test-XXXXXX").string();
  // mkdtemp writes the final name into the string, so the path is taken from it only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the program.
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened gives an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& data, fs::perms mode) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
  // Sets the mode explicitly, so the result doesn't depend on the umask.
  fs::permissions(p, mode);
}

void write_tar_gz(const fs::path& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header holds the size, so it must be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Entry::hardlink:
        // A hard link is a regular entry with a link target and no contents of its own; only the
        // file kind writes data below.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::file) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is at its end from the start and standard output is dropped; error output still
  // reaches the test log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error code directly. A program that can't be started and one killed
  // by a signal both answer -1, which no normal exit status can equal.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path test_secret_key() { return fs::path(VELMORA_UPDATER_FIXTURES) / "test.key"; }
fs::path test_public_key() { return fs::path(VELMORA_UPDATER_FIXTURES) / "test.pub"; }

void make_key_pair(const fs::path& public_key, const fs::path& secret_key) {
  // -W makes a key without a password, so later signing never prompts, and -f replaces existing
  // files.
  if (run({VELMORA_MINISIGN, "-G", "-W", "-f", "-p", public_key.string(), "-s", secret_key.string()}) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string sign(const fs::path& file, const fs::path& secret_key, bool legacy, const std::string& trusted_comment) {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {
      VELMORA_MINISIGN, "-S", "-s",           secret_key.string(), "-m", file.string(), "-x",
      sig.string(),     "-t", trusted_comment};
  if (legacy) argv.emplace_back("-l");
  if (run(argv) != 0) throw std::runtime_error("minisign -S failed");
  std::string text = read_file(sig);
  // The signature travels as text in the manifest, so its file is removed again.
  fs::remove(sig);
  return text;
}

std::string base64(const std::string& data) {
  // The length includes a terminating NUL: three bytes need 4 characters plus 1, and the last one
  // is cut off below.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Server::Server() {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Requests are handled on the server's threads while a test may call set, so both take the
    // same lock.
    std::lock_guard lock(mutex_);
    auto it = answers_.find(req.path);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    if (!it->second.location.empty()) res.set_header("Location", it->second.location);
    res.set_content(it->second.body, "application/octet-stream");
  });
  // Binding happens before the thread starts, so the port is known to url() once the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a server that has started listening.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
  server_.stop();
  // A thread that is still joinable when destroyed ends the program, so the server is stopped
  // first and then waited for.
  thread_.join();
}

void Server::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string Server::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::string manifest(const std::string& version, const std::string& url, const std::string& minisig,
                     const std::string& platform) {
  nlohmann::json m = {{"version", version},
                      {"notes", "Faster counting."},
                      {"pub_date", "2026-12-01T00:00:00Z"},
                      {"platforms", {{platform, {{"url", url}, {"signature", base64(minisig)}}}}}};
  return m.dump();
}

}  // namespace velmora::test
