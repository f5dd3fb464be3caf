/*
 * Records each mail both in memory and as a line appended to a file. One mutex covers both steps,
 * so the two keep the same order when several threads send.
 */
#include "outbox.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace velmora::site {

Outbox::Outbox(std::string path) : m_path(std::move(path)) {}

void Outbox::send(const Mail& mail) {
  json message = {{"to", mail.to},     {"subject", mail.subject},
                  {"code", mail.code}, {"link", mail.link ? json(*mail.link) : json(nullptr)},
                  {"text", mail.text}, {"sent_at", mail.sent_at}};
  // Made before the message is moved into the list. dump() escapes line breaks inside strings, so
  // one message stays on one line.
  std::string line = message.dump() + "\n";
  std::lock_guard guard(m_mutex);
  m_messages.push_back(std::move(message));
  // Only memory is bounded: message 1001 pushes out the oldest, while the file keeps every line
  // written.
  if (m_messages.size() > 1000) m_messages.erase(m_messages.begin());
  // The outbox holds sign-in codes: readable by its owner only.
  int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A short write counts as a failure too. The sender isn't told; the message stays readable in
  // memory.
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::cerr << "velmora-site: couldn't write the outbox " << m_path << "\n";
  }
  if (fd >= 0) ::close(fd);
}

// Returns copies, so the result stays valid after the lock is released.
json Outbox::messages(const std::string& to) const {
  json out = json::array();
  std::lock_guard guard(m_mutex);
  for (const auto& m : m_messages) {
    if (to.empty() || m.at("to") == to) out.push_back(m);
  }
  return out;
}

}  // namespace velmora::site
