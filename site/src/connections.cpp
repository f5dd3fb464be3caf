#include "connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::site {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_close_after_answer = false;
thread_local std::string t_current_head;

// What the poller reads of one connection at most before a request thread takes it.
constexpr size_t kMostBuffered = size_t{256} * 1024;
// A refused connection is drained this long, or of this much, before it is closed.
constexpr auto kDrainLimit = std::chrono::seconds(2);
constexpr size_t kMostDrained = size_t{1024} * 1024;

void close_socket(int fd) {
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

std::string peer_address(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  std::string ip;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
  return ip;
}

// Sends a refusal the poller makes itself, without waiting: the client gets it if it reads.
void send_refusal(int fd, int status, const char* reason, const char* code, const char* message) {
  std::string body = std::string(R"({"code":")") + code + R"(","message":")" + message + "\"}";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void send_unreadable(int fd, RequestScan::Kind kind) {
  if (kind == RequestScan::Kind::head_too_large) {
    send_refusal(fd, 431, "Request Header Fields Too Large", "too_large", "The request head is larger than 32 KiB.");
  } else if (kind == RequestScan::Kind::body_too_large) {
    send_refusal(fd, 413, "Payload Too Large", "too_large", "The request body is larger than 64 KiB.");
  } else {
    send_refusal(fd, 400, "Bad Request", "bad_request", "The request could not be read.");
  }
}

}  // namespace

bool read_available(int fd, std::string& into, size_t most) {
  char buffer[16 * 1024];
  while (into.size() < most) {
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most - into.size()), MSG_DONTWAIT);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

void close_after_answer(httplib::Response& res) {
  // Said once: the library adds the header itself when the request asked to close.
  if (!res.has_header("Connection") && !request_asks_close()) res.set_header("Connection", "close");
  t_close_after_answer = true;
}

bool take_close_after_answer() { return std::exchange(t_close_after_answer, false); }

void set_current_head(std::string_view head) { t_current_head.assign(head); }

bool request_names_header(std::string_view name) { return head_names_header(t_current_head, name); }

// As the HTTP library reads it: the first Connection header's value is exactly "close".
bool request_asks_close() { return first_header_value(t_current_head, "Connection") == "close"; }

RequestGate::RequestGate(GateLimits limits) : m_limits(limits) {}

RequestGate::~RequestGate() { stop(); }

void RequestGate::start(std::function<void(int fd, std::string bytes)> ready) {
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

bool RequestGate::admit(int fd) {
  std::string address = peer_address(fd);
  std::lock_guard guard(m_mutex);
  if (m_open[address] >= m_limits.most_per_address) {
    // Room is made by the address's oldest connection that is only waiting; a client that holds
    // its connections with requests it never finishes thus loses them to its own new ones.
    auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& w) {
      auto known = m_address.find(w.second.fd);
      return known != m_address.end() && known->second == address;
    });
    if (it == m_waiting.end()) {
      close_socket(fd);
      return false;
    }
    evict(it->first);
  }
  m_address[fd] = address;
  ++m_open[address];
  return true;
}

// Closes a waiting connection; the caller holds the lock.
void RequestGate::evict(uint64_t id) {
  auto it = m_waiting.find(id);
  if (it == m_waiting.end()) return;
  const int fd = it->second.fd;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  m_waiting.erase(it);
  leave(fd);
}

// Forgets a connection and closes it; the caller holds the lock.
void RequestGate::leave(int fd) {
  auto it = m_address.find(fd);
  if (it != m_address.end()) {
    auto open = m_open.find(it->second);
    if (open != m_open.end() && --open->second == 0) m_open.erase(open);
    m_address.erase(it);
  }
  close_socket(fd);
}

void RequestGate::close(int fd) {
  std::lock_guard guard(m_mutex);
  leave(fd);
}

void RequestGate::park(int fd, std::string bytes) {
  Waiting w{fd, std::move(bytes), Clock::now(), std::nullopt};
  switch (advance(w)) {
    case Outcome::ready:
      return m_ready(fd, std::move(w.bytes));
    case Outcome::refuse:
      return drain(fd);
    case Outcome::close:
      return close(fd);
    case Outcome::wait:
      return enter(std::move(w));
  }
}

void RequestGate::drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  Waiting w{fd, {}, Clock::now(), std::nullopt};
  w.draining = true;
  enter(std::move(w));
}

// Where a waiting connection stands with what it has sent (sends "100 Continue" once when asked).
RequestGate::Outcome RequestGate::advance(Waiting& w) {
  RequestScan s = scan(w.bytes);
  switch (s.kind) {
    case RequestScan::Kind::complete:
      return Outcome::ready;
    case RequestScan::Kind::head_too_large:
    case RequestScan::Kind::body_too_large:
    case RequestScan::Kind::malformed:
      send_unreadable(w.fd, s.kind);
      return Outcome::refuse;
    case RequestScan::Kind::incomplete:
      break;
  }
  if (!w.bytes.empty() && !w.begun) w.begun = Clock::now();
  if (s.expects_continue && !w.continued) {
    static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    (void)!::send(w.fd, go_on.data(), go_on.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    w.continued = true;
  }
  return Outcome::wait;
}

// Puts a connection in the poller.
void RequestGate::enter(Waiting w) {
  std::lock_guard guard(m_mutex);
  if (m_stopped || m_epoll < 0) return leave(w.fd);
  if (m_waiting.size() >= m_limits.most_waiting) evict(m_waiting.begin()->first);
  uint64_t id = ++m_next_id;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = id;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, w.fd, &ev) != 0) return leave(w.fd);
  m_waiting.emplace(id, std::move(w));
}

bool RequestGate::overdue(const Waiting& w, Clock::time_point now) const {
  if (w.draining) return now - w.since > kDrainLimit;
  if (w.begun) return now - *w.begun > m_limits.request_limit;
  return now - w.since > m_limits.idle_limit;
}

// Takes out the connections whose time is up; the caller holds the lock.
void RequestGate::expire(Clock::time_point now, std::vector<Waiting>& overdue_ones) {
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    if (!overdue(it->second, now)) {
      ++it;
      continue;
    }
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    overdue_ones.push_back(std::move(it->second));
    it = m_waiting.erase(it);
  }
}

// Ends a connection whose time is up: a request begun and not finished is told so.
void RequestGate::time_out(const Waiting& w) {
  if (w.begun && !w.draining)
    send_refusal(w.fd, 408, "Request Timeout", "timeout", "The request took too long to arrive.");
  close(w.fd);
}

void RequestGate::run() {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(m_epoll, events, 64, 250);
    if (n < 0 && errno != EINTR) break;
    std::vector<Waiting> woken, overdue_ones;
    {
      std::lock_guard guard(m_mutex);
      if (m_stopped) break;
      for (int i = 0; i < n; ++i) {
        auto it = m_waiting.find(events[i].data.u64);
        // An id that is gone was closed to make room while this event was on its way.
        if (it == m_waiting.end()) continue;
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
        woken.push_back(std::move(it->second));
        m_waiting.erase(it);
      }
      expire(Clock::now(), overdue_ones);
    }
    for (auto& w : overdue_ones) time_out(w);
    // Out of the poller and off the lock, each woken connection is this thread's alone.
    for (auto& w : woken) {
      if (w.draining) {
        std::string dropped;
        bool open = read_available(w.fd, dropped, kMostDrained);
        w.drained += dropped.size();
        if (open && w.drained < kMostDrained && !overdue(w, Clock::now()))
          enter(std::move(w));
        else
          close(w.fd);
        continue;
      }
      bool open = read_available(w.fd, w.bytes, kMostBuffered);
      Outcome outcome = advance(w);
      // A peer that has stopped sending still gets the answer to a whole request.
      if (!open && outcome == Outcome::wait) outcome = Outcome::close;
      // One that keeps sending is woken often, but its time runs all the same.
      if (outcome == Outcome::wait && overdue(w, Clock::now())) {
        time_out(w);
        continue;
      }
      switch (outcome) {
        case Outcome::ready:
          m_ready(w.fd, std::move(w.bytes));
          break;
        case Outcome::refuse:
          drain(w.fd);
          break;
        case Outcome::close:
          close(w.fd);
          break;
        case Outcome::wait:
          enter(std::move(w));
          break;
      }
    }
  }
}

void RequestGate::stop() {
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
  while (!m_waiting.empty()) evict(m_waiting.begin()->first);
  if (m_epoll >= 0) ::close(m_epoll);
  if (m_wake >= 0) ::close(m_wake);
  m_epoll = m_wake = -1;
}

size_t RequestGate::waiting() const {
  std::lock_guard guard(m_mutex);
  return m_waiting.size();
}

ConnectionStream::ConnectionStream(int fd, std::string bytes, time_t write_timeout_sec)
    : m_fd(fd), m_bytes(std::move(bytes)), m_write_timeout(write_timeout_sec) {}

bool ConnectionStream::is_writable() const {
  pollfd p{m_fd, POLLOUT, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(m_write_timeout * 1000));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  size_t n = std::min(size, m_bytes.size() - m_at);
  std::memcpy(ptr, m_bytes.data() + m_at, n);
  m_at += n;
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

std::string ConnectionStream::take_rest() {
  std::string rest = m_bytes.substr(m_at);
  m_bytes.clear();
  m_at = 0;
  return rest;
}

void ConnectionStream::reset(std::string bytes) {
  m_bytes = std::move(bytes);
  m_at = 0;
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
