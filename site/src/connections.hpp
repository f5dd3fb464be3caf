// The accept layer in front of the HTTP library's request threads. A connection reaches a request
// thread only with a whole request in hand: until then (a new connection, one kept alive between
// requests, one sending its request slowly) it waits in one poller thread, which reads what it
// sends. A request must arrive whole within a fixed time from its first byte (not per byte), so a
// client that trickles its request is cut off instead of holding a thread, and the connections
// open at once from one client address are capped. A thread therefore never waits for a client to
// send; it only does the request's work and writes the answer.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "request_scan.hpp"

namespace velmora::site {

struct GateLimits {
  size_t most_waiting = 512;                        // waiting at once (the oldest is closed to make room for a new one)
  size_t most_per_address = 128;                    // open at once from one client address, waiting or being answered
  std::chrono::milliseconds idle_limit{60'000};     // with no request begun
  std::chrono::milliseconds request_limit{10'000};  // from a request's first byte to its last
  RequestLimits request{size_t{32} * 1024, size_t{64} * 1024};
};

class RequestGate {
 public:
  explicit RequestGate(GateLimits limits);
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;
  ~RequestGate();

  // Starts the poller: `ready` gets each connection with a whole request (all its bytes read so
  // far), once, and owns it from then on: it hands it back with park, drain or close.
  void start(std::function<void(int fd, std::string bytes)> ready);
  // A new connection. False when it was closed at once: its address has as many open as allowed
  // and none of them is waiting, to be closed for it.
  bool admit(int fd);
  const GateLimits& limits() const { return m_limits; }
  // What to do with a connection's bytes so far.
  RequestScan scan(std::string_view bytes) const { return scan_request(bytes, m_limits.request); }
  // Takes a connection to wait for (the rest of) its next request; `bytes` are those already
  // read. A request that is already whole goes to `ready`; one that cannot be read is refused.
  void park(int fd, std::string bytes);
  // After a refusal whose request was not read: what the client still sends is read and dropped
  // for a short while (closing at once could lose the answer), then the connection is closed.
  void drain(int fd);
  void close(int fd);
  // Stops the poller and closes every waiting connection; later calls do nothing.
  void stop();
  size_t waiting() const;

 private:
  struct Waiting {
    int fd;
    std::string bytes;
    std::chrono::steady_clock::time_point since;                 // waiting since
    std::optional<std::chrono::steady_clock::time_point> begun;  // the request's first byte
    bool continued = false;                                      // "100 Continue" sent
    bool draining = false;
    size_t drained = 0;
  };
  enum class Outcome { wait, ready, refuse, close };

  void run();
  Outcome advance(Waiting& w);
  void enter(Waiting w);
  void leave(int fd);
  bool overdue(const Waiting& w, std::chrono::steady_clock::time_point now) const;
  void expire(std::chrono::steady_clock::time_point now, std::vector<Waiting>& overdue_ones);
  void time_out(const Waiting& w);
  void evict(uint64_t id);

  const GateLimits m_limits;
  int m_epoll = -1;
  int m_wake = -1;
  std::function<void(int, std::string)> m_ready;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  bool m_stopped = false;
  uint64_t m_next_id = 0;
  std::map<uint64_t, Waiting> m_waiting;           // by id: the oldest first
  std::unordered_map<int, std::string> m_address;  // every open connection's client address
  std::unordered_map<std::string, size_t> m_open;  // open connections per address
};

// Reads what the connection has to read now, without waiting, onto `into` (at most `most` bytes
// in all). False when the peer has closed its side or the connection failed.
bool read_available(int fd, std::string& into, size_t most);

// One connection's bytes for the HTTP library's request reader: the whole request was read before
// it came here, so reading never waits for the client (past those bytes it is the end); writes
// wait at most the given time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string bytes, time_t write_timeout_sec);

  using httplib::Stream::write;

  bool is_readable() const override { return m_at < m_bytes.size(); }
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return m_fd; }

  // The bytes no request has taken yet (a pipelined request, or part of one).
  std::string_view rest() const { return std::string_view(m_bytes).substr(m_at); }
  std::string take_rest();
  void reset(std::string bytes);

 private:
  int m_fd;
  std::string m_bytes;
  size_t m_at = 0;
  time_t m_write_timeout;
};

// Asks for the connection of the request being answered on this thread to be closed once the
// answer is written (its body was left unread, so nothing more can be read from it); the answer
// tells the client so.
void close_after_answer(httplib::Response& res);
// Whether the answer just written asked for that; clears the request.
bool take_close_after_answer();

// The head of the request being answered on this thread, as the client sent it (the HTTP library
// leaves out header lines whose value is empty; this keeps them).
void set_current_head(std::string_view head);
bool request_names_header(std::string_view name);
bool request_asks_close();

}  // namespace velmora::site
