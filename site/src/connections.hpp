// Connections between requests: they wait in one poller instead of each holding a request thread,
// so a request thread works only while a connection has bytes to read, and idle connections
// (never used, or kept alive between requests) cannot starve the API.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace velmora::site {

class IdleConnections {
 public:
  // `most` connections wait at once (the oldest is closed to make room for a new one); one that
  // waits longer than `idle_limit` is closed.
  IdleConnections(size_t most, std::chrono::seconds idle_limit);
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  ~IdleConnections();

  // Starts the poller: `ready` gets each connection that has something to read (or was closed by
  // its peer), once, and owns it from then on.
  void start(std::function<void(int fd)> ready);
  // Takes a connection to wait for its next request. After stop, it is closed at once.
  void park(int fd);
  // Stops the poller and closes every waiting connection; later calls do nothing.
  void stop();
  size_t waiting() const;

 private:
  void run();
  void forget(uint64_t id, bool close_it);

  const size_t m_most;
  const std::chrono::seconds m_idle_limit;
  int m_epoll = -1;
  int m_wake = -1;
  std::function<void(int)> m_ready;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  bool m_stopped = false;
  uint64_t m_next_id = 0;
  struct Waiting {
    int fd;
    std::chrono::steady_clock::time_point since;
  };
  std::map<uint64_t, Waiting> m_waiting;  // by id: the oldest first
};

// One connection's bytes for httplib's request reader, read through a small buffer. Reads and
// writes wait at most the given timeouts.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, time_t read_timeout_sec, time_t write_timeout_sec);

  using httplib::Stream::write;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return m_fd; }

  // Bytes already read from the connection that no request has taken yet (a pipelined request).
  bool has_buffered() const { return m_begin < m_end; }

 private:
  bool wait(short events, time_t seconds) const;

  int m_fd;
  time_t m_read_timeout;
  time_t m_write_timeout;
  char m_buffer[4096];
  size_t m_begin = 0;
  size_t m_end = 0;
};

// Asks for the connection of the request being answered on this thread to be closed once the
// answer is written (its body was left unread, so nothing more can be read from it); the answer
// tells the client so.
void close_after_answer(httplib::Response& res);
// Whether the answer just written asked for that; clears the request.
bool take_close_after_answer();

}  // namespace velmora::site
