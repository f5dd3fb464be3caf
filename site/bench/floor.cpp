// The floor of site/bench/bench.py: the bare work of the two actions it loads, by the smallest
// program that does them with the same libraries (cpp-httplib with 64 request threads, SQLite in
// WAL mode with NORMAL syncs, nlohmann JSON, libsodium's SHA-256), nothing of the site's code:
//
//   POST /api/desktop/data/bump-hunt   the bearer token's SHA-256 looked up, the JSON body read,
//       then in one transaction the Idempotency-Key looked up and, when new, the hunt's count
//       moved by `delta` and the key kept; answers {"data": count}.
//   GET /api/desktop/data/list-hunts   the bearer token looked up, the user's hunts read (each a
//       JSON object, its count the live one) and sent as {"data": [...]}.
//
//   velmora_site_floor HUNTS_JSON TOKEN DATABASE
// HUNTS_JSON is the site's own list-hunts answer for the user, the hunts to serve; TOKEN the
// bearer token to accept. Prints the address it listens on, then serves until killed.
#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

using json = nlohmann::json;

namespace {

std::string sha256_hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS hunts (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, position INTEGER NOT NULL,"
        " count INTEGER NOT NULL, record TEXT NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS hunts_by_user ON hunts (user_id, position)");
    exec(
        "CREATE TABLE IF NOT EXISTS applied_keys (user_id TEXT NOT NULL, hunt_id TEXT NOT NULL, key TEXT NOT NULL,"
        " PRIMARY KEY (user_id, hunt_id, key))");
  }
  ~Database() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "failed";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }

  // Runs one statement (prepared once) with text and integer parameters; `row` sees each row.
  // The caller holds `lock`.
  template <class Row>
  void run(const char* sql, std::initializer_list<json> params, Row row) {
    sqlite3_stmt*& stmt = statements_[sql];
    if (!stmt && sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    int i = 1;
    for (const json& p : params) {
      if (p.is_string()) {
        const auto& text = p.get_ref<const std::string&>();
        sqlite3_bind_text(stmt, i++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(stmt, i++, p.get<std::int64_t>());
      }
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  void run(const char* sql, std::initializer_list<json> params) {
    run(sql, params, [](sqlite3_stmt*) {});
  }

  std::mutex lock;

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;
};

// The user of the request's bearer token, or empty.
std::string user_of(Database& db, const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Bearer ", 0) != 0) return {};
  std::string user;
  std::lock_guard guard(db.lock);
  db.run("SELECT user_id FROM sessions WHERE token_hash = ?", {sha256_hex(header.substr(7))},
         [&](sqlite3_stmt* s) { user = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
  return user;
}

// The hunts of the file, kept for `user`. Each hunt's record is kept without its count and its
// closing brace: the live count closes it.
void load_hunts(Database& db, const char* path, const std::string& user) {
  std::ifstream file(path);
  const json hunts = json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
  int position = 0;
  for (json hunt : hunts) {
    const json count = hunt.value("count", 0);
    hunt.erase("count");
    std::string record = hunt.dump();
    record.pop_back();
    db.run("INSERT OR REPLACE INTO hunts VALUES (?, ?, ?, ?, ?)", {hunt.at("id"), user, position++, count, record});
  }
}

void bump_hunt(Database& db, const httplib::Request& req, httplib::Response& res) {
  const std::string owner = user_of(db, req);
  if (owner.empty()) {
    res.status = 401;
    return;
  }
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("hunt_id") || !body["hunt_id"].is_string() || !body.contains("delta") ||
      !body["delta"].is_number_integer()) {
    res.status = 400;
    return;
  }
  const json& hunt = body["hunt_id"];
  const std::string key = req.get_header_value("Idempotency-Key");
  std::int64_t count = -1;
  bool seen = false;
  {
    std::lock_guard guard(db.lock);
    db.exec("BEGIN IMMEDIATE");
    db.run("SELECT 1 FROM applied_keys WHERE user_id = ? AND hunt_id = ? AND key = ?", {owner, hunt, key},
           [&](sqlite3_stmt*) { seen = true; });
    if (!seen) db.run("UPDATE hunts SET count = count + ? WHERE id = ? AND user_id = ?", {body["delta"], hunt, owner});
    db.run("SELECT count FROM hunts WHERE id = ? AND user_id = ?", {hunt, owner},
           [&](sqlite3_stmt* s) { count = sqlite3_column_int64(s, 0); });
    if (!seen && !key.empty()) db.run("INSERT INTO applied_keys VALUES (?, ?, ?)", {owner, hunt, key});
    db.exec("COMMIT");
  }
  res.set_content(json{{"data", count < 0 ? json(nullptr) : json(count)}}.dump(), "application/json");
}

void list_hunts(Database& db, const httplib::Request& req, httplib::Response& res) {
  const std::string owner = user_of(db, req);
  if (owner.empty()) {
    res.status = 401;
    return;
  }
  std::string out = R"({"data":[)";
  bool first = true;
  {
    std::lock_guard guard(db.lock);
    db.run("SELECT record, count FROM hunts WHERE user_id = ? ORDER BY position", {owner}, [&](sqlite3_stmt* s) {
      if (!first) out += ',';
      first = false;
      out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      out += R"(,"count":)";
      out += std::to_string(sqlite3_column_int64(s, 1));
      out += '}';
    });
  }
  out += "]}";
  res.set_content(out, "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: %s HUNTS_JSON TOKEN DATABASE\n", argv[0]);
    return 2;
  }
  try {
    Database db(argv[3]);
    const std::string user = "floor-user";
    db.run("INSERT OR REPLACE INTO sessions VALUES (?, ?)", {sha256_hex(argv[2]), user});
    load_hunts(db, argv[1], user);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.Post("/api/desktop/data/bump-hunt",
                [&](const httplib::Request& req, httplib::Response& res) { bump_hunt(db, req, res); });
    server.Get("/api/desktop/data/list-hunts",
               [&](const httplib::Request& req, httplib::Response& res) { list_hunts(db, req, res); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora_site_floor: %s\n", e.what());
    return 1;
  }
}
