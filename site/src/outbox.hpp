// The stand-in for a mail server: every message is appended to <data>/outbox.jsonl (one JSON
// object per line) and kept in memory for GET /dev/outbox.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "envelope.hpp"

namespace velmora::site {

struct Mail {
  std::string to;
  std::string subject;
  std::string code;                 // the six-digit code
  std::optional<std::string> link;  // velmora://auth/callback?code=... (sign-ins asked for by the app)
  std::string text;
  std::string sent_at;
};

class Outbox {
 public:
  explicit Outbox(std::string path);
  void send(const Mail& mail);
  // Messages to one address (all when empty), oldest first.
  json messages(const std::string& to) const;

 private:
  std::string m_path;
  mutable std::mutex m_mutex;
  std::vector<json> m_messages;
};

}  // namespace velmora::site
