#include "connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmora::site {

namespace {

thread_local bool t_close_after_answer = false;

void close_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

void close_after_answer(httplib::Response& res) {
  res.set_header("Connection", "close");
  t_close_after_answer = true;
}

bool take_close_after_answer() {
  bool close = t_close_after_answer;
  t_close_after_answer = false;
  return close;
}

IdleConnections::IdleConnections(size_t most, std::chrono::seconds idle_limit)
    : m_most(most), m_idle_limit(idle_limit) {}

IdleConnections::~IdleConnections() { stop(); }

void IdleConnections::start(std::function<void(int fd)> ready) {
  std::lock_guard guard(m_mutex);
  if (m_thread.joinable() || m_stopped) return;
  m_ready = std::move(ready);
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_epoll < 0 || m_wake < 0) throw std::runtime_error("couldn't make the connection poller");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // ids of connections start at 1
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
  m_thread = std::thread([this] { run(); });
}

void IdleConnections::park(int fd) {
  std::lock_guard guard(m_mutex);
  if (m_stopped || m_epoll < 0) {
    close_connection(fd);
    return;
  }
  if (m_waiting.size() >= m_most) forget(m_waiting.begin()->first, true);
  uint64_t id = ++m_next_id;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = id;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
    close_connection(fd);
    return;
  }
  m_waiting.emplace(id, Waiting{fd, std::chrono::steady_clock::now()});
}

// Takes a connection out of the poller; the caller holds the lock.
void IdleConnections::forget(uint64_t id, bool close_it) {
  auto it = m_waiting.find(id);
  if (it == m_waiting.end()) return;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
  if (close_it) close_connection(it->second.fd);
  m_waiting.erase(it);
}

void IdleConnections::run() {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(m_epoll, events, 64, 1000);
    if (n < 0 && errno != EINTR) break;
    std::vector<int> ready;
    {
      std::lock_guard guard(m_mutex);
      if (m_stopped) break;
      for (int i = 0; i < n; ++i) {
        uint64_t id = events[i].data.u64;
        if (id == 0) continue;
        auto it = m_waiting.find(id);
        // An id that is gone was closed to make room while this event was on its way.
        if (it == m_waiting.end()) continue;
        ready.push_back(it->second.fd);
        forget(id, false);
      }
      auto oldest_allowed = std::chrono::steady_clock::now() - m_idle_limit;
      while (!m_waiting.empty() && m_waiting.begin()->second.since < oldest_allowed) {
        forget(m_waiting.begin()->first, true);
      }
    }
    for (int fd : ready) m_ready(fd);
  }
}

void IdleConnections::stop() {
  {
    std::lock_guard guard(m_mutex);
    if (m_stopped) return;
    m_stopped = true;
    if (m_wake >= 0) {
      uint64_t one = 1;
      (void)!::write(m_wake, &one, sizeof one);
    }
  }
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  std::lock_guard guard(m_mutex);
  while (!m_waiting.empty()) forget(m_waiting.begin()->first, true);
  if (m_epoll >= 0) ::close(m_epoll);
  if (m_wake >= 0) ::close(m_wake);
  m_epoll = m_wake = -1;
}

size_t IdleConnections::waiting() const {
  std::lock_guard guard(m_mutex);
  return m_waiting.size();
}

ConnectionStream::ConnectionStream(int fd, time_t read_timeout_sec, time_t write_timeout_sec)
    : m_fd(fd), m_read_timeout(read_timeout_sec), m_write_timeout(write_timeout_sec) {}

bool ConnectionStream::wait(short events, time_t seconds) const {
  pollfd p{m_fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(seconds * 1000));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool ConnectionStream::is_readable() const { return has_buffered() || wait(POLLIN, m_read_timeout); }

bool ConnectionStream::is_writable() const { return wait(POLLOUT, m_write_timeout); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (!has_buffered()) {
    if (!wait(POLLIN, m_read_timeout)) return -1;
    ssize_t n;
    do {
      n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    m_begin = 0;
    m_end = static_cast<size_t>(n);
  }
  size_t n = std::min(size, m_end - m_begin);
  std::memcpy(ptr, m_buffer + m_begin, n);
  m_begin += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
}

}  // namespace velmora::site
