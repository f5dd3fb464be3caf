/*
 * Answers the settings store's page commands by keeping each opened file's values in memory under
 * a numeric resource id and passing writes to a Writer. A page first sends load, which reads the
 * file over its defaults and answers the id; the other commands name that id, except get_store,
 * which finds it by path. Edits go through change(), which raises the resource's version, and a
 * successful write records the version it carried. save_all() compares the two to find what still
 * has to reach the disk.
 */
#include "shell/services/store_resources.hpp"

#include <algorithm>
#include <chrono>

#include "shell/core_names.hpp"

namespace velmora::shell::store {

namespace {

std::string command_name(std::string_view command) { return "plugin:store|" + std::string(command); }

// The value to store: any JSON value, null included, but it must be given.
const Json& arg_value(const Json& args, std::string_view key, const std::string& cmd) {
  if (!args.is_object()) argument_error(key, cmd, "expected an object of named arguments, got " + describe_json(args));
  auto it = args.find(std::string(key));
  if (it == args.end()) argument_error(key, cmd, "command " + cmd + " missing required key " + std::string(key));
  return *it;
}

struct LoadOptions {
  Json defaults = Json::object();
  bool auto_save = false;
  std::vector<std::string> first;
  std::string stamp;
};

// Missing or null options, and null entries within them, leave the values LoadOptions starts with.
LoadOptions read_options(const Json& args, const std::string& cmd) {
  LoadOptions o;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return o;
  if (!it->is_object()) argument_error("options", cmd, "invalid type: " + describe_json(*it) + ", expected a map");
  if (auto d = it->find("defaults"); d != it->end() && !d->is_null()) {
    if (!d->is_object())
      argument_error("options", cmd, "invalid type: " + describe_json(*d) + " for `defaults`, expected a map");
    o.defaults = *d;
  }
  if (auto f = it->find("keptFirst"); f != it->end() && !f->is_null()) {
    if (!f->is_array())
      argument_error("options", cmd, "invalid type: " + describe_json(*f) + " for `keptFirst`, expected a sequence");
    for (const Json& prefix : *f) {
      // An empty prefix would match every member name, and the ordering in first_members_first
      // would then mean nothing.
      if (!prefix.is_string() || prefix.get<std::string>().empty())
        argument_error("options", cmd, "invalid entry " + describe_json(prefix) + " in `keptFirst`, expected a text");
      o.first.push_back(prefix.get<std::string>());
    }
  }
  if (auto st = it->find("stampOnExit"); st != it->end() && !st->is_null()) {
    if (!st->is_string() || st->get<std::string>().empty())
      argument_error("options", cmd, "invalid type: " + describe_json(*st) + " for `stampOnExit`, expected a text");
    o.stamp = st->get<std::string>();
  }
  if (auto a = it->find("autoSave"); a != it->end() && !a->is_null()) {
    // Any number switches auto save on, and the number itself is dropped: 100 gives true just as 0
    // does.
    if (a->is_boolean())
      o.auto_save = a->get<bool>();
    else if (a->is_number())
      o.auto_save = true;
    else
      argument_error("options", cmd,
                     "invalid type: " + describe_json(*a) + " for `autoSave`, expected a boolean or a number");
  }
  return o;
}

// The defaults, then what the file holds over them.
Json merged(const Json& defaults, const std::optional<Json>& stored) {
  // Only top-level members are merged: defaults {"a":1,"b":{"x":1}} with a stored {"b":{"y":2}}
  // give {"a":1,"b":{"y":2}}, without "x".
  Json values = defaults;
  if (stored)
    for (auto& [k, v] : stored->items()) values[k] = v;
  return values;
}

}  // namespace

// A writer passed in isn't owned and must outlive this object. writer_ reads own_writer_, so the
// class has to declare own_writer_ first.
StoreResources::StoreResources(std::string folder, std::function<Clock::time_point()> now, Writer* writer)
    : folder_(std::move(folder)),
      now_(std::move(now)),
      own_writer_(writer ? nullptr : std::make_unique<Writer>()),
      writer_(writer ? writer : own_writer_.get()) {}

std::optional<Json> StoreResources::call(std::string_view command, const Json& args) {
  std::optional<Json> value;
  std::optional<std::string> error;
  const bool known = call(command, args, [&](Json v, const std::optional<std::string>& e) {
    value = std::move(v);
    error = e;
  });
  if (!known) return std::nullopt;
  if (error) throw CommandError(*error);
  if (!value) throw CommandError("The settings store's write has not ended yet.");
  return value;
}

// False means the command isn't one of the store's, and `answered` was not called. A change with
// auto save and a save answer when the writer reports; the rest answer before returning. An
// unknown id or a damaged file leaves as a CommandError instead of going through `answered`.
bool StoreResources::call(std::string_view command, const Json& args, Answered answered) {
  const std::string cmd = command_name(command);
  auto answer = [&](Json value) {
    answered(std::move(value), std::nullopt);
    return true;
  };
  if (command == "load") return answer(load(args));
  if (command == "get_store") {
    const std::string path = arg_text(args, "path", cmd);
    for (auto& [rid, r] : resources_)
      if (r.path == path) return answer(Json(rid));
    return answer(Json(nullptr));
  }
  // Checked before the id is looked up, so a foreign command gives false rather than an error
  // about its arguments. A name added here needs a branch below, or it falls through to the reload
  // at the end.
  static const std::string_view known[] = {"get",     "set",    "has",   "delete", "keys", "values",
                                           "entries", "length", "clear", "reset",  "save", "reload"};
  if (std::find(std::begin(known), std::end(known), command) == std::end(known)) return false;

  Resource& r = resource(args, cmd);
  if (command == "get") {
    auto it = r.values.find(arg_text(args, "key", cmd));
    // The second element tells a stored null, [null, true], from a missing key, [null, false].
    return answer(it == r.values.end() ? Json::array({nullptr, false}) : Json::array({*it, true}));
  }
  if (command == "has") return answer(Json(r.values.contains(arg_text(args, "key", cmd))));
  if (command == "set") {
    std::string key = arg_text(args, "key", cmd);
    const Json& value = arg_value(args, "value", cmd);
    change(
        r,
        [&](Json& values) {
          values[key] = value;
          return Json(nullptr);
        },
        answered);
    return true;
  }
  if (command == "delete") {
    std::string key = arg_text(args, "key", cmd);
    // Deleting a missing key is no change: the version stays and auto save writes nothing.
    if (!r.values.contains(key)) return answer(Json(false));
    change(
        r, [&](Json& values) { return Json(values.erase(key) > 0); }, answered);
    return true;
  }
  if (command == "keys" || command == "values" || command == "entries") {
    Json out = Json::array();
    for (auto& [k, v] : r.values.items())
      out.push_back(command == "keys" ? Json(k) : command == "values" ? v : Json::array({k, v}));
    return answer(std::move(out));
  }
  if (command == "length") return answer(Json(r.values.size()));
  if (command == "clear") {
    change(
        r,
        [](Json& values) {
          values = Json::object();
          return Json(nullptr);
        },
        answered);
    return true;
  }
  if (command == "reset") {
    change(
        r,
        [&](Json& values) {
          values = r.defaults;
          return Json(nullptr);
        },
        answered);
    return true;
  }
  if (command == "save") {
    // An explicit save writes even when nothing has changed since the last one.
    save(r, Json(nullptr), std::move(answered));
    return true;
  }
  read_into(r);  // reload
  return answer(Json(nullptr));
}

void StoreResources::save_all() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
  for (auto& [rid, r] : resources_) {
    // A stamped resource gets the time in milliseconds since the epoch, and its raised version
    // means it is written on each call, changed or not.
    if (!r.stamp.empty()) {
      r.values[r.stamp] = now;
      ++r.version;
    }
    if (r.saved != r.version) save(r, Json(nullptr), nullptr);
  }
}

void StoreResources::save(Resource& r, Json answer, Answered answered) {
  // The resource stays where it is for the store's whole life, so the outcome can find it.
  writer_->save(r.file, r.values, r.first,
                [&r, version = r.version, answer = std::move(answer),
                 answered = std::move(answered)](const std::optional<std::string>& error) {
                  // The version is the one handed to the writer, not the current one. If version 3
                  // is being written while a set makes it 4, saved becomes 3 and save_all() still
                  // sees a difference. The max keeps a late outcome from lowering a number that a
                  // reload has already moved on. A failed write leaves saved alone, so the values
                  // still count as unsaved.
                  if (!error) r.saved = std::max(r.saved, version);
                  if (answered) answered(answer, error);
                });
}

Json StoreResources::load(const Json& args) {
  const std::string cmd = command_name("load");
  const std::string path = arg_text(args, "path", cmd);
  LoadOptions options = read_options(args, cmd);
  // Loading an open path again answers the same id and keeps the values and options it has; the
  // new options are checked but not applied.
  for (auto& [rid, r] : resources_)
    if (r.path == path) return Json(rid);
  Resource r{path,           resolve_path(folder_, path), options.defaults,
             Json::object(), options.auto_save,           options.first,
             options.stamp};
  writer_->tidy(r.file);
  FileRead read = read_file(r.file, now_());
  r.values = merged(r.defaults, read.values);
  // The id is taken only after the read, so a read that throws registers nothing and a later load
  // tries the file afresh.
  std::uint64_t rid = next_rid_++;
  Resource& loaded = resources_.emplace(rid, std::move(r)).first->second;
  // What was kept of a damaged file goes to disk at once, in its place. When that cannot be
  // written, it stays in memory and the page's own saves say so.
  if (read.note) {
    // The save gets `loaded`, not `r`, because its callback keeps a reference and `r` is a local
    // that has been moved from.
    loaded.version = 1;
    save(loaded, Json(nullptr), nullptr);
    // Loaded all the same: the page finds the resource with get_store.
    throw CommandError(*read.note);
  }
  return Json(rid);
}

void StoreResources::read_into(Resource& r) {
  writer_->tidy(r.file);
  FileRead read = read_file(r.file, now_());
  // A reload that finds the file damaged keeps the values it has; the next save writes them.
  if (read.note) throw CommandError(*read.note);
  // Changes not yet saved are dropped here, in favour of the file's content.
  r.values = merged(r.defaults, read.values);
  // Both numbers move together, so the values just read count as saved and save_all() skips them
  // unless there is a stamp.
  r.saved = ++r.version;
}

StoreResources::Resource& StoreResources::resource(const Json& args, const std::string& cmd) {
  std::uint64_t rid = arg_u64(args, "rid", cmd);
  auto it = resources_.find(rid);
  if (it == resources_.end())
    throw CommandError("There's no settings file open with resource id " + std::to_string(rid) + ".");
  return it->second;
}

// Applies a change; with autoSave the file is written too, and the answer waits for the write.
void StoreResources::change(Resource& r, const std::function<Json(Json& values)>& edit, const Answered& answered) {
  Json answer = edit(r.values);
  ++r.version;
  if (r.auto_save)
    save(r, std::move(answer), answered);
  else
    answered(std::move(answer), std::nullopt);
}

}  // namespace velmora::shell::store
