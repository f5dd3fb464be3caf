// Runs the real velmora-site binary on a free port with its own data folder and database, and
// talks to it over HTTP.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::site::test {

using json = nlohmann::ordered_json;

// A folder below the test build folder, removed when this goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

struct Answer {
  int status = 0;  // 0: no answer came
  json body;       // null when the body is not JSON
  std::string raw;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
};

class SiteProcess {
 public:
  // Starts velmora-site --port 0 --data <data> plus `extra` arguments; waits for its ready line.
  explicit SiteProcess(const std::string& data_dir, std::vector<std::string> extra = {"--dev"});
  SiteProcess(const SiteProcess&) = delete;
  SiteProcess& operator=(const SiteProcess&) = delete;
  ~SiteProcess();

  int port() const { return m_port; }
  pid_t pid() const { return m_pid; }
  // SIGTERM and wait; answers the exit status.
  int stop();
  // SIGKILL and wait.
  void kill_hard();
  bool running() const { return m_pid > 0; }

  httplib::Client client() const;
  Answer get(const std::string& path, const std::string& token = {}, const httplib::Headers& headers = {}) const;
  Answer post(const std::string& path, const json& body, const std::string& token = {}) const;
  Answer post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                  const std::string& token = {}, const httplib::Headers& headers = {}) const;
  Answer data(const std::string& action, const json& body, const std::string& token) const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// A base64url secret and its challenge, as the desktop app makes them.
struct Verifier {
  Verifier();
  std::string secret;
  std::string challenge;
};

struct SignedIn {
  std::string token;
  std::string user_id;
  std::string email;
};

// The e-mail code sign-in, reading the code from the dev outbox.
SignedIn sign_in(const SiteProcess& site, const std::string& email);
// The last message the dev outbox holds for the address.
json last_mail(const SiteProcess& site, const std::string& email);

std::string new_uuid();
std::string now_iso();
// The body of a new hunt on a form and game of the catalogue.
json new_hunt(const std::string& id, int form_id = 25, int game_id = 25);
std::string site_binary();

}  // namespace velmora::site::test
