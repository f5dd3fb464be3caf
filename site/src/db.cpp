#include "db.hpp"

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

Checkpointer::Checkpointer(Db& writer, const std::string& path, std::chrono::milliseconds interval,
                           int64_t wal_limit_bytes) {
  {
    auto lock = writer.lock();
    writer.exec("PRAGMA wal_autocheckpoint=0");
    // Whenever the log starts over, its file is cut back to this size.
    writer.exec("PRAGMA journal_size_limit=" + std::to_string(wal_limit_bytes));
  }
  m_thread = std::thread([this, path, interval, wal_limit_bytes] {
    Db db(path);
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      m_wake.wait_for(lock, interval, [this] { return m_stop; });
      try {
        if (m_stop) {
          db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
          break;
        }
        // A passive checkpoint copies what no reader still needs, but the log starts over only
        // at a moment when no reader uses it, which a site that is read all the time may never
        // have: so once the log has grown past the limit, readers and writers are held back
        // briefly while it is copied and cut to nothing.
        auto s = db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
        int64_t frames = s.step() ? s.integer(1) : 0;
        while (s.step()) {
        }
        int64_t page_size = 4096;
        {
          auto p = db.prepare("PRAGMA page_size");
          if (p.step()) page_size = p.integer(0);
          while (p.step()) {
          }
        }
        if (frames * page_size > wal_limit_bytes) db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      } catch (const DbError&) {
        // busy: the next round tries again
      }
    }
  });
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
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
