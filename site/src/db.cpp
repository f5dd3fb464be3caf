#include "db.hpp"

#include <utility>

namespace velmora::site {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DbError(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Stmt::~Stmt() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

void Stmt::bind(int index, int64_t v) {
  if (sqlite3_bind_int64(m_stmt, index, v) != SQLITE_OK) fail(m_db, "bind");
}

void Stmt::bind(int index, double v) {
  if (sqlite3_bind_double(m_stmt, index, v) != SQLITE_OK) fail(m_db, "bind");
}

void Stmt::bind(int index, std::string_view v) {
  if (sqlite3_bind_text(m_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(m_db, "bind");
  }
}

void Stmt::bind(int index, Null) {
  if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) fail(m_db, "bind");
}

void Stmt::bind(int index, const Value& v) {
  std::visit([&](const auto& x) { bind(index, x); }, v);
}

bool Stmt::step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(m_db, "step");
}

int Stmt::run() {
  while (step()) {
  }
  int changes = sqlite3_changes(m_db);
  sqlite3_reset(m_stmt);  // ready to bind and run again
  return changes;
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(m_stmt, col); }

double Stmt::real(int col) const { return sqlite3_column_double(m_stmt, col); }

std::string Stmt::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
}

std::optional<std::string> Stmt::text_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<int64_t> Stmt::integer_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return integer(col);
}

Db::Db(const std::string& path, bool read_only) : m_path(path) {
  int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DbError("Couldn't open the database " + path + ": " + message);
  }
  sqlite3_busy_timeout(m_db, 5000);
  if (read_only) return;
  // WAL keeps every committed change across a crash of this process; NORMAL syncs at checkpoints.
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
}

Db::~Db() {
  m_cache.clear();
  sqlite3_close(m_db);
}

Stmt Db::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = m_cache.find(key);
  if (it == m_cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      fail(m_db, "prepare");
    }
    it = m_cache.emplace(std::move(key), std::unique_ptr<sqlite3_stmt, StmtDeleter>(stmt)).first;
  }
  return Stmt(m_db, it->second.get());
}

void Db::exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DbError(message);
  }
}

Db& Db::reader() {
  thread_local std::unordered_map<const Db*, std::unique_ptr<Db>> readers;
  auto& reader = readers[this];
  if (!reader) reader = std::make_unique<Db>(m_path, true);
  return *reader;
}

int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }

void Db::on_log_grown(std::function<void(int64_t pages)> grown) {
  m_log_grown = std::move(grown);
  if (!m_log_grown) {
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    return;
  }
  sqlite3_wal_hook(
      m_db,
      [](void* self, sqlite3*, const char*, int pages) {
        static_cast<Db*>(self)->m_log_grown(pages);
        return SQLITE_OK;
      },
      this);
}

namespace {

int64_t page_size_of(Db& db) {
  auto p = db.prepare("PRAGMA page_size");
  int64_t size = p.step() ? p.integer(0) : 4096;
  while (p.step()) {
  }
  return size;
}

}  // namespace

Checkpointer::Checkpointer(Db& writer, const std::string& path, std::chrono::milliseconds interval,
                           int64_t wal_limit_bytes)
    : m_writer(writer) {
  {
    auto lock = writer.lock();
    writer.exec("PRAGMA wal_autocheckpoint=0");
    // Whenever the log starts over, its file is cut back to this size.
    writer.exec("PRAGMA journal_size_limit=" + std::to_string(wal_limit_bytes));
    const int64_t limit_pages = wal_limit_bytes / page_size_of(writer);
    // A commit that takes the log past its limit has it cut at once, and waits until it is: the
    // commit's thread holds the writer, so no other change is written meanwhile. Bounded, should
    // the checkpoint thread be held up.
    writer.on_log_grown([this, limit_pages](int64_t pages) {
      if (pages <= limit_pages) return;
      std::unique_lock guard(m_mutex);
      m_over = true;
      m_wake.notify_one();
      const uint64_t cuts = m_cuts;
      m_cut.wait_for(guard, std::chrono::seconds(10), [&] { return m_cuts != cuts || m_stop; });
    });
  }
  m_thread = std::thread([this, path, interval, wal_limit_bytes] { run(path, interval, wal_limit_bytes); });
}

void Checkpointer::run(const std::string& path, std::chrono::milliseconds interval, int64_t wal_limit_bytes) {
  Db db(path);
  const int64_t page_size = page_size_of(db);
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait_for(lock, interval, [this] { return m_stop || m_over; });
    const bool stop = m_stop;
    const bool over = std::exchange(m_over, false);
    // Commits go on while the log is copied (only one that finds it too long waits for the cut).
    lock.unlock();
    try {
      if (stop || over) {
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      } else {
        // A passive checkpoint copies what no reader still needs, but the log starts over only
        // at a moment when no reader uses it, which a site that is read all the time may never
        // have: so once the log is past the limit, readers and writers are held back briefly
        // while it is copied and cut to nothing.
        auto s = db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
        int64_t frames = s.step() ? s.integer(1) : 0;
        while (s.step()) {
        }
        if (frames * page_size > wal_limit_bytes) db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      }
    } catch (const DbError&) {
      // busy: the next round tries again
    }
    lock.lock();
    if (stop || over) {
      ++m_cuts;
      m_cut.notify_all();
    }
    if (stop) break;
  }
}

Checkpointer::~Checkpointer() {
  {
    auto lock = m_writer.lock();
    m_writer.on_log_grown({});
  }
  {
    std::lock_guard guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_cut.notify_all();
  m_thread.join();
}

Db::Transaction::Transaction(Db& db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }

Db::Transaction::~Transaction() {
  if (!m_done) {
    try {
      m_db.exec("ROLLBACK");
    } catch (const DbError&) {
    }
  }
}

void Db::Transaction::commit() {
  m_db.exec("COMMIT");
  m_done = true;
}

}  // namespace velmora::site
