/*
 * Starts a site binary as a child process, learns its port from the line it prints, and sends it
 * HTTP requests whose results come back as Answer values. The child's pid is the state that
 * stop(), kill_hard() and the destructor share: -1 means there is no child left to signal.
 * Requests end in answer_of(), which reports a failed connection as status 0 instead of throwing.
 * sign_in() builds on these with a Verifier and last_mail(), and the functions after it make ids,
 * times and bodies for requests.
 */
#include "site_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::site::test {

namespace {

std::string b64url(const unsigned char* bytes, size_t n) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts the closing NUL: 32 bytes need 44 places, and the resize below cuts
  // that to 43 characters.
  std::string out(sodium_base64_encoded_len(n, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, variant);
  out.resize(out.find('\0'));
  return out;
}

// Reads the ready line ("velmora-site listening on http://127.0.0.1:PORT") within a time limit.
int read_port(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("velmora-site did not start in time");
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    // A read of 0 means that no process holds the write end any more, so the ready line can't
    // come.
    if (n <= 0) throw std::runtime_error("velmora-site ended before it was ready: " + line);
    line.append(buf, static_cast<size_t>(n));
  }
  auto colon = line.rfind(':');
  return std::atoi(line.c_str() + colon + 1);
}

// Checks 200 times, 50 ms apart, so the child has about 10 seconds to end before SIGKILL. Returns
// the raw waitpid status, to be read with WIFEXITED and the like.
int wait_for(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

Answer answer_of(const httplib::Result& r) {
  Answer a;
  if (!r) {
    a.raw = httplib::to_string(r.error());
    return a;
  }
  a.status = r->status;
  a.raw = r->body;
  a.headers = r->headers;
  a.body = json::parse(r->body, nullptr, false);
  // Text that is not JSON parses to a discarded value; null replaces it, and raw still holds the
  // text.
  if (a.body.is_discarded()) a.body = nullptr;
  return a;
}

}  // namespace

std::string site_binary() {
  if (const char* env = std::getenv("VELMORA_SITE_BIN"); env && *env) return env;
  return VELMORA_SITE_BIN;
}

TempDir::TempDir() {
  std::filesystem::create_directories(VELMORA_SITE_TEST_TMP);
  std::string pattern = std::string(VELMORA_SITE_TEST_TMP) + "/site-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern itself becomes the path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(m_path, error);
}

std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

SiteProcess::SiteProcess(const std::string& data_dir, std::vector<std::string> extra) {
  int out[2];
  // Both ends close on exec; the child keeps just the copy that dup2 makes as its stdout.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string binary = site_binary();
  std::vector<std::string> args = {binary, "--port", "0", "--data", data_dir};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings of args, so args must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The folder must exist before the spawn, because the child opens its log inside it.
  std::filesystem::create_directories(data_dir);
  std::string log = data_dir + "/site.log";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, read_port would see no end of file from a child that
  // died.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("couldn't start " + binary);
  }
  try {
    m_port = read_port(out[0]);
  } catch (...) {
    close(out[0]);
    // The destructor does not run when a constructor throws, so the child is ended and reaped
    // here.
    kill_hard();
    throw;
  }
  close(out[0]);
}

SiteProcess::~SiteProcess() {
  if (m_pid > 0) stop();
}

int SiteProcess::stop() {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, SIGTERM);
  int status = wait_for(m_pid);
  m_pid = -1;
  return status;
}

void SiteProcess::kill_hard() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

httplib::Client SiteProcess::client() const {
  httplib::Client c("127.0.0.1", m_port);
  c.set_connection_timeout(5);
  c.set_read_timeout(20);
  c.set_write_timeout(20);
  return c;
}

Answer SiteProcess::get(const std::string& path, const std::string& token, const httplib::Headers& headers) const {
  auto c = client();
  httplib::Headers h = headers;
  // An empty token sends no Authorization header, which is how a signed-out request is made.
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return answer_of(c.Get(path, h));
}

Answer SiteProcess::post(const std::string& path, const json& body, const std::string& token) const {
  return post_raw(path, body.dump(), "application/json", token);
}

Answer SiteProcess::post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                             const std::string& token, const httplib::Headers& headers) const {
  auto c = client();
  httplib::Headers h = headers;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return answer_of(c.Post(path, h, body, content_type));
}

Answer SiteProcess::data(const std::string& action, const json& body, const std::string& token) const {
  return post("/api/desktop/data/" + action, body, token);
}

Verifier::Verifier() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  secret = b64url(bytes, sizeof bytes);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The hash is taken over the 43 characters of the encoded secret, not over the 32 random bytes.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  challenge = b64url(digest, sizeof digest);
}

json last_mail(const SiteProcess& site, const std::string& email) {
  auto outbox = site.get("/dev/outbox?email=" + email);
  if (outbox.status != 200 || outbox.body["data"].empty()) return nullptr;
  return outbox.body["data"].back();
}

SignedIn sign_in(const SiteProcess& site, const std::string& email) {
  Verifier v;
  auto sent = site.post("/api/desktop/sign-in/email", {{"email", email}, {"challenge", v.challenge}});
  if (sent.status != 200 || sent.body["sent"] != true) throw std::runtime_error("sign-in/email refused: " + sent.raw);
  // The code has to be read after the request above has caused the mail. With no mail, last_mail
  // gives null and the conversion to a string throws.
  std::string code = last_mail(site, email)["code"];
  auto session = site.post("/api/desktop/sign-in/code",
                           {{"email", email}, {"code", code}, {"verifier", v.secret}, {"label", nullptr}});
  if (session.status != 200) throw std::runtime_error("sign-in/code refused: " + session.raw);
  return {session.body["token"], session.body["user"]["id"], session.body["user"]["email"]};
}

std::string new_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version 4 and variant bits of a random UUID: 0xab becomes 0x4b here, and 0xff becomes
  // 0xbf in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

std::string now_iso() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  // The milliseconds are fixed text, so two calls within one second give the same time.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
  return buf;
}

json new_hunt(const std::string& id, int form_id, int game_id) {
  // Taken once, so that started_at and updated_at are equal.
  std::string now = now_iso();
  return json{{"id", id},
              {"form_id", form_id},
              {"game_id", game_id},
              {"method_slug", nullptr},
              {"method_name", "Wild, full odds"},
              {"odds", 4096},
              {"count", 0},
              {"count_start", 0},
              {"count_known", true},
              {"status", "active"},
              {"started_at", now},
              {"updated_at", now}};
}

}  // namespace velmora::site::test
