// What keeps one client from holding up the site for everyone: request bodies over the cap are
// refused without being read, idle and slow connections hold no request thread, a request must
// arrive whole in time, connections are capped per address, and sign-in e-mails are limited per
// address and per client before any limit over all clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// A TCP connection to the site, made from a chosen loopback address (another "client").
class Connection {
 public:
  Connection(const SiteProcess& site, const std::string& from = "127.0.0.1") : m_port(site.port()) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind failed");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(m_fd); }

  void send_text(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::string head(const std::string& method, const std::string& path, const std::string& headers) const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n" + headers + "\r\n";
  }

  // One answer: its head and body, read until its Content-Length is complete or the connection
  // ends, waiting at most `seconds` for each read.
  std::string answer(int seconds = 20) {
    std::string text;
    for (;;) {
      auto end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = text.find("Content-Length: ");
        size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
        if (text.size() >= end + 4 + length) return text;
      }
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, seconds * 1000) <= 0) return text;
      char buf[4096];
      ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return text;
      text.append(buf, static_cast<size_t>(n));
    }
  }

  int fd() const { return m_fd; }

  // Still open: the site has neither closed it nor sent anything on it.
  bool open() {
    char c;
    ssize_t n = recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int m_port;
  int m_fd = -1;
};

int status_of(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST(Limits, BodiesOverTheCapAreRefusedWithoutBeingReadAndTheContentTypeMustBeJson) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn ash = sign_in(site, "ash@example.com");
  const std::string auth = "Authorization: Bearer " + ash.token + "\r\n";

  {
    // Declared too long: the answer comes although not one byte of the body is sent (the site
    // would otherwise wait for it until its read timeout, 10 s).
    Connection c(site);
    c.send_text(c.head("POST", "/api/desktop/data/bump-hunt",
                       auth + "Content-Type: application/json\r\nContent-Length: 10000000\r\n"));
    std::string answer = c.answer(8);
    EXPECT_EQ(status_of(answer), 413) << answer;
    EXPECT_NE(answer.find("\"too_large\""), std::string::npos) << answer;
  }
  for (const char* path :
       {"/api/desktop/data/bump-hunt", "/api/desktop/sign-in/email", "/desktop/email", "/no/such/address"}) {
    SCOPED_TRACE(path);
    // Chunked, one byte over the cap: refused as too large, not read whole.
    Connection c(site);
    c.send_text(c.head("POST", path, auth + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"));
    const size_t cap = size_t{64} * 1024;
    std::string chunk(size_t{8} * 1024, 'x');
    std::string body;
    for (size_t sent = 0; sent <= cap; sent += chunk.size()) body += "2000\r\n" + chunk + "\r\n";
    c.send_text(body + "0\r\n\r\n");
    std::string answer = c.answer();
    EXPECT_EQ(status_of(answer), 413) << answer.substr(0, 300);
  }
  {
    // Chunked under the cap works as any body does.
    Connection c(site);
    std::string json = R"({"hunt_ids":[]})";
    c.send_text(c.head("POST", "/api/desktop/data/list-tallies",
                       auth + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
                "5\r\n" + json.substr(0, 5) + "\r\n" + "a\r\n" + json.substr(5) + "\r\n0\r\n\r\n");
    std::string answer = c.answer();
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_NE(answer.find(R"({"data":[]})"), std::string::npos) << answer;
  }

  struct Type {
    const char* content_type;
    int status;
  } types[] = {
      {"application/json", 200},
      {"application/json; charset=utf-8", 200},
      {"Application/JSON ;charset=UTF-8", 200},
      {"application/jsonx", 415},
      {"application/json-patch+json", 415},
      {"text/plain", 415},
      {"", 415},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.content_type);
    auto a = site.post_raw("/api/desktop/data/list-tallies", R"({"hunt_ids":[]})", t.content_type, ash.token);
    EXPECT_EQ(a.status, t.status) << a.raw;
  }
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Requests whose framing could be read two ways, the gate's way and the HTTP library's, and bodies
// that cannot fit, are refused as soon as their head (or chunk size) is there: the answer comes at
// once, well before the 10 s a request may take to arrive, and says once that the connection ends.
TEST(Limits, FramingThatCouldBeReadTwoWaysIsRefusedAtOnce) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn ash = sign_in(site, "ash@example.com");
  const std::string auth = "Authorization: Bearer " + ash.token + "\r\n";
  const std::string post = "Content-Type: application/json\r\n" + auth;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(site.port());
  struct Case {
    const char* what;
    std::string method, headers, body;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"white space before a colon", "POST", post + "Content-Length : 15\r\n", "", 400, "bad_request"},
      {"a tab before a colon", "POST", post + "Content-Length\t: 15\r\n", "", 400, "bad_request"},
      {"two Transfer-Encoding headers", "POST", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       "", 400, "bad_request"},
      {"Transfer-Encoding chunked, then identity", "POST",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "5\r\n", 400, "bad_request"},
      {"a coding other than chunked", "POST", post + "Transfer-Encoding: gzip, chunked\r\n", "", 400, "bad_request"},
      {"two Host headers", "GET", auth + host + "\r\n", "", 400, "bad_request"},
      {"a bare CR inside a header line", "GET", auth + "X-Note: one\rContent-Length: 5\r\n", "", 400, "bad_request"},
      {"a bare CR ending a header line", "GET", auth + "X-Note: one\r\r\n", "", 400, "bad_request"},
      {"a NUL in a value", "GET", auth + "X-Note: one" + std::string(1, '\0') + "two\r\n", "", 400, "bad_request"},
      {"a header line without a colon", "GET", auth + "X-Note\r\n", "", 400, "bad_request"},
      {"a chunk larger than the cap", "POST", post + "Transfer-Encoding: chunked\r\n", "10001\r\n{\"hunt", 413,
       "too_large"},
      {"chunks that pass the cap together", "POST", post + "Transfer-Encoding: chunked\r\n",
       "8000\r\n" + std::string(0x8000, ' ') + "\r\n8001\r\n", 413, "too_large"},
      {"a chunk size too long for any number", "POST", post + "Transfer-Encoding: chunked\r\n",
       "fffffffffffffffffffffffff\r\n", 413, "too_large"},
      {"a chunk size line ended by a bare LF", "POST", post + "Transfer-Encoding: chunked\r\n", "5\nhello", 400,
       "bad_request"},
      {"a declared body over the cap", "POST", post + "Content-Length: 100000\r\n", "", 413, "too_large"},
      {"a declared body over the cap, the client asking to close", "POST",
       post + "Connection: close\r\nContent-Length: 100000\r\n", "", 413, "too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connection conn(site);
    conn.send_text(conn.head(c.method,
                             c.method == "GET" ? "/api/desktop/data/list-hunts" : "/api/desktop/data/list-tallies",
                             c.headers) +
                   c.body);
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = conn.answer(3);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(status_of(answer), c.status) << answer;
    EXPECT_NE(answer.find("\"" + std::string(c.code) + "\""), std::string::npos) << answer;
    EXPECT_EQ(count_of(answer.substr(0, answer.find("\r\n\r\n")), "\r\nConnection: close"), 1u) << answer;
  }
  {
    // A head whose lines end in a bare LF.
    Connection conn(site);
    conn.send_text("GET /api/desktop/data/list-hunts HTTP/1.1\n" + host + "\n" + auth.substr(0, auth.size() - 2) +
                   "\n\n");
    const std::string answer = conn.answer(3);
    EXPECT_EQ(status_of(answer), 400) << answer;
  }
  {
    // The same requests framed one way only are served as ever, the body coming later.
    Connection conn(site);
    const std::string json = R"({"hunt_ids":[]})";
    conn.send_text(conn.head("POST", "/api/desktop/data/list-tallies", post + "Content-Length: 15\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    conn.send_text(json);
    const std::string answer = conn.answer(20);
    EXPECT_EQ(status_of(answer), 200) << answer;
  }
}

TEST(Limits, IdleConnectionsHoldNoRequestThread) {
  TempDir dir;
  // Few request threads, so a handful of idle connections would be enough to hold them all.
  SiteProcess site(dir.path(), {"--dev", "--threads", "4"});
  SignedIn ash = sign_in(site, "ash@example.com");
  std::vector<std::unique_ptr<Connection>> idle;
  idle.reserve(80);
  for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<Connection>(site));  // never send a byte
  for (int i = 0; i < 40; ++i) {
    // kept alive after one request, then left idle
    auto c = std::make_unique<Connection>(site);
    c->send_text(c->head("GET", "/api/desktop/data/list-hunts", "Authorization: Bearer " + ash.token + "\r\n"));
    ASSERT_EQ(status_of(c->answer()), 200);
    idle.push_back(std::move(c));
  }
  for (int i = 0; i < 20; ++i) {
    auto a = site.get("/api/desktop/data/list-hunts", ash.token);
    ASSERT_EQ(a.status, 200) << a.raw;
  }
  // Answered while every idle connection was still open: none had to end to free a thread.
  int open = 0;
  for (auto& c : idle) open += c->open() ? 1 : 0;
  EXPECT_EQ(open, 120);
}

// Clients that send half a request and then trickle a byte at a time hold no request thread: a
// normal call is answered while each of them is still connected and still trickling.
TEST(Limits, ClientsTricklingTheirRequestsHoldNoRequestThread) {
  TempDir dir;
  // Few request threads, and time enough that no trickling request is cut off during the test.
  SiteProcess site(dir.path(), {"--dev", "--threads", "4", "--request-time", "600"});
  SignedIn ash = sign_in(site, "ash@example.com");
  std::vector<std::unique_ptr<Connection>> slow;
  slow.reserve(80);
  for (int i = 0; i < 80; ++i) {
    slow.push_back(std::make_unique<Connection>(site, i % 2 ? "127.0.0.1" : "127.0.0.2"));
    slow.back()->send_text(slow.back()->head("POST", "/api/desktop/data/bump-hunt", "").substr(0, 40));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send_text("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  for (int i = 0; i < 20; ++i) {
    auto a = site.get("/api/desktop/data/list-hunts", ash.token);
    EXPECT_EQ(a.status, 200) << a.raw;
  }
  done = true;
  trickle.join();
  int open = 0;
  for (auto& c : slow) open += c->open() ? 1 : 0;
  EXPECT_EQ(open, 80);
}

// The whole request must arrive within the set time from its first byte, however steadily it
// trickles; a client that never finishes gets 408 and its connection closes.
TEST(Limits, ARequestThatDoesNotArriveWholeInTimeIsRefused) {
  TempDir dir;
  SiteProcess site(dir.path(), {"--dev", "--request-time", "1"});
  Connection c(site);
  c.send_text(c.head("GET", "/api/desktop/data/list-hunts", "").substr(0, 30));
  std::string answer;
  for (int i = 0; i < 600 && answer.empty(); ++i) {
    c.send_text("x");
    pollfd p{c.fd(), POLLIN, 0};
    if (poll(&p, 1, 100) > 0) answer = c.answer();
  }
  EXPECT_EQ(status_of(answer), 408) << answer;
  EXPECT_NE(answer.find("\"timeout\""), std::string::npos) << answer;
}

// One address holds at most 128 connections at once: a new one closes one of that address's
// waiting connections (the oldest waiting), so a client cannot take every slot, a new call still
// gets in, and other addresses are not touched.
TEST(Limits, ConnectionsPerAddressAreCapped) {
  TempDir dir;
  // Few request threads: few connections are between being taken in and waiting at any moment.
  SiteProcess site(dir.path(), {"--dev", "--threads", "4"});
  SignedIn ash = sign_in(site, "ash@example.com");
  std::vector<std::unique_ptr<Connection>> others;
  others.reserve(10);
  for (int i = 0; i < 10; ++i) others.push_back(std::make_unique<Connection>(site, "127.0.0.4"));
  std::vector<std::unique_ptr<Connection>> many;
  many.reserve(200);
  for (int i = 0; i < 200; ++i) many.push_back(std::make_unique<Connection>(site, "127.0.0.3"));
  // The site takes the connections in as it accepts them; wait until it has taken all.
  auto open_count = [&] {
    int open = 0;
    for (auto& c : many) open += c->open() ? 1 : 0;
    return open;
  };
  for (int i = 0; i < 3000 && open_count() > 128; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int open = open_count();
  EXPECT_LE(open, 128);
  EXPECT_GE(open, 120) << "only as many closed as needed";
  EXPECT_TRUE(many.back()->open()) << "the newest is kept";
  EXPECT_FALSE(many.front()->open()) << "the oldest waiting goes first";
  for (auto& c : others) EXPECT_TRUE(c->open());
  // A new call from that address still gets in, at the cost of a waiting connection.
  Connection fresh(site, "127.0.0.3");
  fresh.send_text(fresh.head("GET", "/api/desktop/data/list-hunts", "Authorization: Bearer " + ash.token + "\r\n"));
  EXPECT_EQ(status_of(fresh.answer()), 200);
}

TEST(Limits, SignInMailsAreLimitedPerClientSoOneClientCannotBlockEveryone) {
  TempDir dir;
  SiteProcess site(dir.path());
  Verifier v;
  auto ask = [&](const std::string& from, const std::string& email) {
    Connection c(site, from);
    std::string body = json{{"email", email}, {"challenge", v.challenge}}.dump();
    c.send_text(c.head("POST", "/api/desktop/sign-in/email",
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
                body);
    std::string answer = c.answer();
    return json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
  };
  std::mt19937 random(std::random_device{}());
  int sent = 0, refused = 0;
  for (int i = 0; i < 60; ++i) {
    json a = ask("127.0.0.2", "someone" + std::to_string(random()) + "@example.com");
    (a["sent"] == true ? sent : refused) += 1;
  }
  EXPECT_EQ(sent, 30);
  EXPECT_EQ(refused, 30);
  // Everyone else still signs in.
  EXPECT_EQ(ask("127.0.0.1", "ash@example.com")["sent"], true);
  EXPECT_EQ(ask("127.0.0.3", "misty@example.com")["sent"], true);
}

}  // namespace
}  // namespace velmora::site::test
