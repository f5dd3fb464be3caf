// The settings store's loaded files, each a resource with an id the page holds, and the store's
// commands on them. Values live in memory per resource and are written whole on save. No display
// needed.
//
// Commands (arguments are named members; `rid` is the id that `load` answered):
//   load {path, options?: {defaults?: object, autoSave?: bool | number, keptFirst?: [text]}} -> rid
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
// With autoSave on (true or any number of milliseconds), every change is saved at once. The
// members whose names begin with one of keptFirst are written at the front of the file, where a
// damaged end of it does not reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"
#include "shell/services/store_file.hpp"

namespace velmora::shell::store {

class StoreResources {
 public:
  explicit StoreResources(std::string folder, std::function<Clock::time_point()> now = Clock::now);

  // The answer to one store command, or nothing when the command is not one of the store's.
  // Throws ArgumentError for bad arguments and CommandError when the command fails.
  std::optional<Json> call(std::string_view command, const Json& args);

  // Saves every loaded file whose values changed since it was last saved or loaded; a file that
  // cannot be written is left as it was.
  void save_all();

 private:
  struct Resource {
    std::string path;
    std::string file;
    Json defaults = Json::object();
    Json values = Json::object();
    bool auto_save = false;
    bool changed = false;            // values set since the last save or load
    std::vector<std::string> first;  // name prefixes of the members written first
  };

  Json load(const Json& args);
  Resource& resource(const Json& args, const std::string& cmd);
  Json change(Resource& r, const std::function<Json(Json& values)>& edit);
  void read_into(Resource& r);

  std::string folder_;
  std::function<Clock::time_point()> now_;
  std::map<std::uint64_t, Resource> resources_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace velmora::shell::store
