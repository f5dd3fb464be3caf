/*
 * Turns the JSON arguments of the app's commands into typed values, passes them to a CommandBodies
 * method and sends the outcome through the call's reply. The table pairs a command's name with its
 * lane and a small handler, which reads the arguments before it calls the body, so a bad argument
 * stops the command before it has done anything. The readers rely on argument_error not returning,
 * since the code after a check uses the value just checked.
 */
#include "app/commands.hpp"

namespace velmora::app {
using namespace velmora::core;

// Takes a hunt as an object or as a pair: {"id": "7", "name": "Fox"} and ["7", "Fox"] give the
// same TrayHunt. One bad element rejects the whole list; an empty array gives an empty list.
std::vector<TrayHunt> arg_tray_hunts(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (!v.is_array()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<TrayHunt> out;
  for (const Json& e : v) {
    if (e.is_object()) {
      auto id = e.find("id");
      auto name = e.find("name");
      // `id` is checked fully before `name`, so an empty object is reported as lacking `id`. Other
      // fields are ignored.
      if (id == e.end()) argument_error(key, command, "missing field `id`");
      if (!id->is_string()) argument_error(key, command, "invalid type: " + describe_json(*id) + ", expected a string");
      if (name == e.end()) argument_error(key, command, "missing field `name`");
      if (!name->is_string())
        argument_error(key, command, "invalid type: " + describe_json(*name) + ", expected a string");
      out.push_back({id->get<std::string>(), name->get<std::string>()});
    } else if (e.is_array()) {
      // The size is settled before e[0] and e[1] are read, as a const array must not be indexed
      // past its end.
      if (e.size() != 2)
        argument_error(key, command, "invalid length " + std::to_string(e.size()) + ", expected a tuple of size 2");
      if (!e[0].is_string())
        argument_error(key, command, "invalid type: " + describe_json(e[0]) + ", expected a string");
      if (!e[1].is_string())
        argument_error(key, command, "invalid type: " + describe_json(e[1]) + ", expected a string");
      out.push_back({e[0].get<std::string>(), e[1].get<std::string>()});
    } else {
      argument_error(key, command, "invalid type: " + describe_json(e) + ", expected struct TrayHunt");
    }
  }
  return out;
}

std::vector<WatchedWindow> arg_watched_windows(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (!v.is_array()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<WatchedWindow> out;
  for (const Json& e : v) {
    if (!e.is_object())
      argument_error(key, command, "invalid type: " + describe_json(e) + ", expected struct WatchedWindow");
    // Initializers in braces run left to right, so a bad `id` is reported before a bad `label` or
    // `watch`.
    WatchedWindow watched{arg_text(e, "id", command), arg_optional_text(e, "label", command),
                          arg_optional_text(e, "watch", command), Json(nullptr)};
    const auto instance = e.find("instance");
    // Absent and null mean the same: `instance` stays the null set above.
    if (instance != e.end() && !instance->is_null()) {
      if (!instance->is_object())
        argument_error(key, command, "invalid type: " + describe_json(*instance) + ", expected struct Instance");
      watched.instance = *instance;
    }
    out.push_back(std::move(watched));
  }
  return out;
}

TrayState read_tray_state(const Json& args) {
  constexpr std::string_view cmd = "set_tray";
  TrayState s;
  s.title = arg_text(args, "title", cmd);
  s.hunts = arg_tray_hunts(args, "hunts", cmd);
  s.current = arg_optional_text(args, "current", cmd);
  s.timer_running = arg_bool(args, "timerRunning", cmd);
  s.auto_on = arg_bool(args, "autoOn", cmd);
  return s;
}

namespace {

FrameRequest read_frame_request(const Json& args) {
  FrameRequest r;
  r.id = arg_text(args, "id", "capture_frame");
  r.label = arg_optional_text(args, "label", "capture_frame");
  r.width = arg_u64(args, "width", "capture_frame");
  // An optional switch: absent or null counts as false, and a value of another kind is left to
  // arg_bool to judge.
  const auto flag = [&](const char* key) {
    const auto found = args.find(key);
    return found != args.end() && !found->is_null() && arg_bool(args, key, "capture_frame");
  };
  r.jpeg = flag("jpeg");
  r.stamp = flag("stamp");
  r.watch = arg_optional_text(args, "watch", "capture_frame");
  return r;
}

}  // namespace

std::vector<Command> commands(CommandBodies& bodies) {
  // The handlers copy this pointer; capturing the reference by value would try to copy the bodies
  // themselves.
  CommandBodies* b = &bodies;
  return {
      {"keychain_get", Lane::keychain,
       [b](const Call& c) { c.reply.json(b->keychain_get(arg_text(c.args, "key", c.name))); }},
      {"keychain_set", Lane::keychain,
       [b](const Call& c) {
         // Read in separate statements so that `key` is checked before `value`; as arguments of
         // one call their order would be unspecified.
         auto key = arg_text(c.args, "key", c.name);
         auto value = arg_text(c.args, "value", c.name);
         b->keychain_set(key, value);
         // Reached only when the body has not thrown, so null tells the caller that the value was
         // stored.
         c.reply.json(nullptr);
       }},
      {"keychain_delete", Lane::keychain,
       [b](const Call& c) {
         b->keychain_delete(arg_text(c.args, "key", c.name));
         c.reply.json(nullptr);
       }},
      {"set_tray", Lane::main,
       [b](const Call& c) {
         b->set_tray(read_tray_state(c.args));
         c.reply.json(nullptr);
       }},
      {"capture_allowed", Lane::main,
       [b](const Call& c) { c.reply.json(b->capture_allowed(arg_bool(c.args, "ask", c.name))); }},
      {"open_capture_settings", Lane::main,
       [b](const Call& c) {
         b->open_capture_settings();
         c.reply.json(nullptr);
       }},
      {"obs_settings", Lane::main, [b](const Call& c) { c.reply.json(b->obs_settings()); }},
      {"capture_watches", Lane::main,
       [b](const Call& c) {
         // The list is read whole before the body sees it, so one bad entry leaves the earlier
         // watches in place.
         b->capture_watches(arg_watched_windows(c.args, "watches", c.name));
         c.reply.json(nullptr);
       }},
      {"capture_targets", Lane::pool, [b](const Call& c) { c.reply.json(b->capture_targets()); }},
      {"capture_frame", Lane::pool, [b](const Call& c) { b->answer_frame(read_frame_request(c.args), c.reply); }},
      {"capture_target_of", Lane::pool,
       [b](const Call& c) {
         // `id`, then `label`, then `watch`: the last is read inside the call, after both locals
         // are set.
         auto id = arg_text(c.args, "id", c.name);
         auto label = arg_optional_text(c.args, "label", c.name);
         c.reply.json(b->capture_target_of(id, label, arg_optional_text(c.args, "watch", c.name)));
       }},
      {"capture_instances", Lane::pool, [b](const Call& c) { c.reply.json(b->capture_instances()); }},
      {"read_text", Lane::reading,
       [b](const Call& c) { c.reply.json(b->read_text(arg_bytes(c.args, "picture", c.name))); }},
  };
}

}  // namespace velmora::app
