// The settings store's loaded files, each a resource with an id the page holds, and the store's
// commands on them. Values live in memory per resource and are written whole on save, by the
// store's writer (store_writer.hpp): with a writer thread, a save is answered once its write has
// ended and the thread that asked never waits on the disk. No display needed.
//
// Commands (arguments are named members; `rid` is the id that `load` answered):
//   load {path, options?: {defaults?: object, autoSave?: bool | number, keptFirst?: [text],
//         stampOnExit?: text}} -> rid
//       Loading a path that is already loaded answers the same rid (one set of values per file;
//       the later load's options are ignored). A missing file loads as the defaults. A damaged
//       one is put aside and loads as what could still be read of it (see read_file), written
//       back in its place at once: the load then fails with the text that tells the user so,
//       and get_store answers the rid. A file the process may not open fails the load, is not
//       loaded, and stays where it is.
//   get_store {path} -> rid, or null when the path is not loaded
//   get {rid, key} -> [value, exists]   (a missing key: [null, false])
//   set {rid, key, value}, delete {rid, key} -> whether the key was there
//   has {rid, key} -> bool; keys, values, entries ([[key, value], ...]), length {rid}
//   clear {rid} (no keys), reset {rid} (the defaults again)
//   save {rid} (writes the file), reload {rid} (reads it again; a failure keeps the values)
// With autoSave on (true or any number of milliseconds), every change is saved at once: it holds
// in memory at once, and its answer waits for the write (a failed write answers its error, and the
// change goes with the next save). The members whose names begin with one of keptFirst are
// written at the front of the file, where a damaged end of it does not reach them. With
// stampOnExit, the way out (save_all) sets that member to the time it ran (milliseconds since the
// epoch), so the next start knows when the app last ended by its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"
#include "shell/services/store_file.hpp"
#include "shell/services/store_writer.hpp"

namespace velmora::shell::store {

class StoreResources {
 public:
  // An answer: the value, or the text of the failure.
  using Answered = std::function<void(Json value, const std::optional<std::string>& error)>;

  // With no `writer`, every write is made at once on the caller's thread.
  explicit StoreResources(std::string folder, std::function<Clock::time_point()> now = Clock::now,
                          Writer* writer = nullptr);

  // The answer to one store command, given to `answered` at once or, for a save, once its write
  // has ended; false when the command is not one of the store's. Throws ArgumentError for bad
  // arguments and CommandError when the command fails at once.
  bool call(std::string_view command, const Json& args, Answered answered);

  // The same, for a store with no writer thread: the answer, or nothing when the command is not
  // one of the store's. Throws CommandError when the command fails.
  std::optional<Json> call(std::string_view command, const Json& args);

  // The way out: stamps the files loaded with stampOnExit, and hands every loaded file whose
  // values changed since they were last saved or loaded to the writer; a file that cannot be
  // written is left as it was.
  void save_all();

 private:
  struct Resource {
    std::string path;
    std::string file;
    Json defaults = Json::object();
    Json values = Json::object();
    bool auto_save = false;
    std::vector<std::string> first;  // name prefixes of the members written first
    std::string stamp;               // the member that the way out sets to its time, if any
    std::uint64_t version = 0;       // moves on with every change of the values
    std::uint64_t saved = 0;         // the version the file holds, as far as known
  };

  Json load(const Json& args);
  Resource& resource(const Json& args, const std::string& cmd);
  void change(Resource& r, const std::function<Json(Json& values)>& edit, const Answered& answered);
  // Hands the values as they are now to the writer; `answered` (if any) hears its outcome.
  void save(Resource& r, Json answer, Answered answered);
  void read_into(Resource& r);

  std::string folder_;
  std::function<Clock::time_point()> now_;
  std::unique_ptr<Writer> own_writer_;  // when none is given: writes at once
  Writer* writer_;
  std::map<std::uint64_t, Resource> resources_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace velmora::shell::store
