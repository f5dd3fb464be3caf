#include "shell/services/store_resources.hpp"

#include <algorithm>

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
};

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
      if (!prefix.is_string() || prefix.get<std::string>().empty())
        argument_error("options", cmd, "invalid entry " + describe_json(prefix) + " in `keptFirst`, expected a text");
      o.first.push_back(prefix.get<std::string>());
    }
  }
  if (auto a = it->find("autoSave"); a != it->end() && !a->is_null()) {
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
  Json values = defaults;
  if (stored)
    for (auto& [k, v] : stored->items()) values[k] = v;
  return values;
}

}  // namespace

StoreResources::StoreResources(std::string folder, std::function<Clock::time_point()> now)
    : folder_(std::move(folder)), now_(std::move(now)) {}

std::optional<Json> StoreResources::call(std::string_view command, const Json& args) {
  const std::string cmd = command_name(command);
  if (command == "load") return load(args);
  if (command == "get_store") {
    const std::string path = arg_text(args, "path", cmd);
    for (auto& [rid, r] : resources_)
      if (r.path == path) return Json(rid);
    return Json(nullptr);
  }
  static const std::string_view known[] = {"get",     "set",    "has",   "delete", "keys", "values",
                                           "entries", "length", "clear", "reset",  "save", "reload"};
  if (std::find(std::begin(known), std::end(known), command) == std::end(known)) return std::nullopt;

  Resource& r = resource(args, cmd);
  if (command == "get") {
    auto it = r.values.find(arg_text(args, "key", cmd));
    return it == r.values.end() ? Json::array({nullptr, false}) : Json::array({*it, true});
  }
  if (command == "has") return Json(r.values.contains(arg_text(args, "key", cmd)));
  if (command == "set") {
    std::string key = arg_text(args, "key", cmd);
    const Json& value = arg_value(args, "value", cmd);
    return change(r, [&](Json& values) {
      values[key] = value;
      return Json(nullptr);
    });
  }
  if (command == "delete") {
    std::string key = arg_text(args, "key", cmd);
    if (!r.values.contains(key)) return Json(false);
    return change(r, [&](Json& values) { return Json(values.erase(key) > 0); });
  }
  if (command == "keys" || command == "values" || command == "entries") {
    Json out = Json::array();
    for (auto& [k, v] : r.values.items())
      out.push_back(command == "keys" ? Json(k) : command == "values" ? v : Json::array({k, v}));
    return out;
  }
  if (command == "length") return Json(r.values.size());
  if (command == "clear")
    return change(r, [](Json& values) {
      values = Json::object();
      return Json(nullptr);
    });
  if (command == "reset")
    return change(r, [&](Json& values) {
      values = r.defaults;
      return Json(nullptr);
    });
  if (command == "save") {
    save_file(r.file, r.values, r.first);
    r.changed = false;
    return Json(nullptr);
  }
  read_into(r);  // reload
  return Json(nullptr);
}

void StoreResources::save_all() {
  for (auto& [rid, r] : resources_) {
    if (!r.changed) continue;
    try {
      save_file(r.file, r.values, r.first);
      r.changed = false;
    } catch (const CommandError&) {
    }
  }
}

Json StoreResources::load(const Json& args) {
  const std::string cmd = command_name("load");
  const std::string path = arg_text(args, "path", cmd);
  LoadOptions options = read_options(args, cmd);
  for (auto& [rid, r] : resources_)
    if (r.path == path) return Json(rid);
  Resource r{path,         resolve_path(folder_, path), options.defaults, Json::object(), options.auto_save, false,
             options.first};
  remove_stale_temps(r.file);
  FileRead read = read_file(r.file, now_());
  r.values = merged(r.defaults, read.values);
  // What was kept of a damaged file goes to disk at once, in its place. When that cannot be
  // written, it stays in memory and the page's own saves say so.
  if (read.note) {
    try {
      save_file(r.file, r.values, r.first);
    } catch (const CommandError&) {
      r.changed = true;
    }
  }
  std::uint64_t rid = next_rid_++;
  resources_.emplace(rid, std::move(r));
  // Loaded all the same: the page finds the resource with get_store.
  if (read.note) throw CommandError(*read.note);
  return Json(rid);
}

void StoreResources::read_into(Resource& r) {
  remove_stale_temps(r.file);
  FileRead read = read_file(r.file, now_());
  // A reload that finds the file damaged keeps the values it has; the next save writes them.
  if (read.note) throw CommandError(*read.note);
  r.values = merged(r.defaults, read.values);
  r.changed = false;
}

StoreResources::Resource& StoreResources::resource(const Json& args, const std::string& cmd) {
  std::uint64_t rid = arg_u64(args, "rid", cmd);
  auto it = resources_.find(rid);
  if (it == resources_.end())
    throw CommandError("There's no settings file open with resource id " + std::to_string(rid) + ".");
  return it->second;
}

// Applies a change; with autoSave the file is written at once, and a failed write leaves the
// values as they were, so memory and file never disagree.
Json StoreResources::change(Resource& r, const std::function<Json(Json& values)>& edit) {
  if (!r.auto_save) {
    r.changed = true;
    return edit(r.values);
  }
  Json values = r.values;
  Json answer = edit(values);
  save_file(r.file, values, r.first);
  r.values = std::move(values);
  return answer;
}

}  // namespace velmora::shell::store
