// SQLite access: one connection guarded by one mutex, prepared statements cached by their text.
// Every value goes through a bind call; SQL text is always a fixed string of the caller.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>

namespace velmora::site {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Null {};
// A value bound to a statement parameter.
using Value = std::variant<Null, int64_t, double, std::string>;

class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  template <typename... Args>
  Stmt& bind_all(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }
  void bind(int index, int64_t v);
  void bind(int index, int v) { bind(index, static_cast<int64_t>(v)); }
  void bind(int index, bool v) { bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  void bind(int index, double v);
  void bind(int index, std::string_view v);
  void bind(int index, const std::string& v) { bind(index, std::string_view(v)); }
  void bind(int index, const char* v) { bind(index, std::string_view(v)); }
  void bind(int index, Null);
  void bind(int index, const Value& v);
  template <typename T>
  void bind(int index, const std::optional<T>& v) {
    if (v)
      bind(index, *v);
    else
      bind(index, Null{});
  }

  // Steps once: true while a row is available.
  bool step();
  // Runs a statement that returns no rows (or ignores them), answers the number of changes and
  // leaves the statement ready to bind and run again.
  int run();

  bool is_null(int col) const;
  int64_t integer(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> text_or_null(int col) const;
  std::optional<int64_t> integer_or_null(int col) const;

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt;
};

class Db {
 public:
  explicit Db(const std::string& path, bool read_only = false);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Every use of the connection happens while holding this lock.
  [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

  // This thread's own read-only connection to the same database, used without the lock: reads run
  // side by side, and each sees every change committed before it started (write-ahead log).
  Db& reader();

  // A statement ready to bind; it is reset (and its bindings cleared) when the Stmt goes away.
  Stmt prepare(std::string_view sql);
  void exec(std::string_view sql);
  int64_t last_insert_rowid() const;

  // Calls `grown` with the number of pages in the write-ahead log after each commit made on this
  // connection (on the committing thread, the commit done and its write lock released); an empty
  // function stops the calls. Set it after switching automatic checkpoints off, which would
  // replace it.
  void on_log_grown(std::function<void(int64_t pages)> grown);

  // BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left by an exception.
  class Transaction {
   public:
    explicit Transaction(Db& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

   private:
    Db& m_db;
    bool m_done = false;
  };

 private:
  struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* m_db = nullptr;
  std::string m_path;
  std::mutex m_mutex;
  std::function<void(int64_t)> m_log_grown;
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StmtDeleter>> m_cache;
};

// Copies the write-ahead log into the database file from a thread of its own, so no request waits
// for the disk sync a checkpoint does. The writer's automatic checkpoints are switched off. The log
// is copied every `interval`; a commit that takes it past `wal_limit_bytes` has it copied and cut
// to nothing at once, and no change is written until it is, so it stays near that size however
// busy the site.
class Checkpointer {
 public:
  Checkpointer(Db& writer, const std::string& path, std::chrono::milliseconds interval,
               int64_t wal_limit_bytes = int64_t{8} * 1024 * 1024);
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer();

 private:
  void run(const std::string& path, std::chrono::milliseconds interval, int64_t wal_limit_bytes);

  Db& m_writer;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_cut;
  bool m_stop = false;
  bool m_over = false;  // a commit took the log past its limit
  uint64_t m_cuts = 0;  // rounds that cut the log
  std::thread m_thread;
};

}  // namespace velmora::site
