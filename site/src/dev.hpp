// Development aids, on only with --dev: a request log that never holds a token, code or password,
// and fault switches that tests turn on and off through /dev/faults.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "envelope.hpp"

namespace velmora::site {

// Modes: "none"; "503" (refuse without acting); "401" (refuse the token); "hang" (hold the request
// until the switch changes, then carry on); "drop" (act, then close the connection without an
// answer); "nodata" (answer 200 without a `data` member, without acting).
struct Fault {
  std::string mode = "none";
  std::vector<std::string> actions;  // paths under /api/desktop/ ("data/bump-hunt" or "bump-hunt"); empty: all
  int64_t times = -1;                // requests left to affect; -1: until switched off
};

class DevTools {
 public:
  explicit DevTools(bool enabled) : m_enabled(enabled) {}
  bool enabled() const { return m_enabled; }

  void set_fault(const Fault& fault);
  json fault_json() const;
  // Called before routing a desktop API request: answers it (true) when a fault says so.
  bool before_api(const httplib::Request& req, httplib::Response& res);
  // Called after the handler, before the answer is written.
  void after(const httplib::Request& req);

  void log(const httplib::Request& req, const httplib::Response& res);
  json requests() const;
  void clear_requests();

  // Releases requests held by "hang" (used when the server stops).
  void release_all();

 private:
  bool matches(const std::string& path) const;

  bool m_enabled;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  Fault m_fault;
  uint64_t m_generation = 0;
  int m_held = 0;  // requests "hang" holds right now
  bool m_stopping = false;
  std::deque<json> m_log;
};

// The text of a body, query or path with secrets replaced by "***".
json masked_body(const std::string& body);
std::string masked_target(const std::string& path, const httplib::Params& params);

}  // namespace velmora::site
