#include "app/commands.hpp"

#include <algorithm>
#include <cmath>

#include "core/answer.hpp"

namespace velmora::app {
using namespace velmora::core;

std::vector<TrayHunt> arg_tray_hunts(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (!v.is_array()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<TrayHunt> out;
  for (const Json& e : v) {
    if (e.is_object()) {
      auto id = e.find("id");
      auto name = e.find("name");
      if (id == e.end()) argument_error(key, command, "missing field `id`");
      if (!id->is_string()) argument_error(key, command, "invalid type: " + describe_json(*id) + ", expected a string");
      if (name == e.end()) argument_error(key, command, "missing field `name`");
      if (!name->is_string())
        argument_error(key, command, "invalid type: " + describe_json(*name) + ", expected a string");
      out.push_back({id->get<std::string>(), name->get<std::string>()});
    } else if (e.is_array()) {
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
    WatchedWindow watched{arg_text(e, "id", command), arg_optional_text(e, "label", command),
                          arg_optional_text(e, "watch", command), Json(nullptr)};
    const auto instance = e.find("instance");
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

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = {
      "keychain_get",      "keychain_set",    "keychain_delete",       "set_tray",  "capture_targets",
      "capture_frame",     "capture_allowed", "open_capture_settings", "read_text", "obs_settings",
      "capture_target_of", "capture_watches", "capture_instances"};
  return names;
}

namespace {

// Runs a synchronous body and answers its outcome.
template <class F>
void answer_now(const core::ReplyPtr& reply, F&& body) {
  answer_failures(*reply, [&] { reply->json(body()); });
}

// Hands an asynchronous command to the pool; it reads its arguments and answers there.
template <class F>
void answer_later(const core::ReplyPtr& reply, const PoolSubmit& pool, F body) {
  pool([reply, body = std::move(body)]() mutable { answer_failures(*reply, body, Work::blocking); });
}

}  // namespace

namespace {

// The keychain's three, each run by run_keychain.
bool dispatch_keychain(std::string_view name, Json& args, const core::ReplyPtr& reply, CommandBodies& bodies) {
  if (name == "keychain_get") {
    bodies.run_keychain(reply, [reply, &bodies, args = std::move(args)] {
      answer_now(reply, [&] { return bodies.keychain_get(arg_text(args, "key", "keychain_get")); });
    });
  } else if (name == "keychain_set") {
    bodies.run_keychain(reply, [reply, &bodies, args = std::move(args)] {
      answer_now(reply, [&] {
        auto key = arg_text(args, "key", "keychain_set");
        auto value = arg_text(args, "value", "keychain_set");
        bodies.keychain_set(key, value);
        return Json(nullptr);
      });
    });
  } else if (name == "keychain_delete") {
    bodies.run_keychain(reply, [reply, &bodies, args = std::move(args)] {
      answer_now(reply, [&] {
        bodies.keychain_delete(arg_text(args, "key", "keychain_delete"));
        return Json(nullptr);
      });
    });
  } else {
    return false;
  }
  return true;
}

// The five answered at once.
bool dispatch_now(std::string_view name, const Json& args, const core::ReplyPtr& reply, CommandBodies& bodies) {
  if (name == "set_tray") {
    answer_now(reply, [&] {
      bodies.set_tray(read_tray_state(args));
      return Json(nullptr);
    });
  } else if (name == "capture_allowed") {
    answer_now(reply, [&] { return Json(bodies.capture_allowed(arg_bool(args, "ask", name))); });
  } else if (name == "open_capture_settings") {
    answer_now(reply, [&] {
      bodies.open_capture_settings();
      return Json(nullptr);
    });
  } else if (name == "obs_settings") {
    answer_now(reply, [&] { return bodies.obs_settings(); });
  } else if (name == "capture_watches") {
    answer_now(reply, [&] {
      bodies.capture_watches(arg_watched_windows(args, "watches", name));
      return Json(nullptr);
    });
  } else {
    return false;
  }
  return true;
}

FrameRequest read_frame_request(const Json& args) {
  FrameRequest r;
  r.id = arg_text(args, "id", "capture_frame");
  r.label = arg_optional_text(args, "label", "capture_frame");
  r.width = arg_u64(args, "width", "capture_frame");
  const auto flag = [&](const char* key) {
    const auto found = args.find(key);
    return found != args.end() && !found->is_null() && arg_bool(args, key, "capture_frame");
  };
  r.jpeg = flag("jpeg");
  r.stamp = flag("stamp");
  r.watch = arg_optional_text(args, "watch", "capture_frame");
  return r;
}

// The five run on the blocking pool (read_text on its reading lane).
bool dispatch_blocking(std::string_view name, Json& args, const core::ReplyPtr& reply, CommandBodies& bodies,
                       const PoolSubmit& pool, const PoolSubmit& reading) {
  if (name == "capture_targets") {
    answer_later(reply, pool, [reply, &bodies] { reply->json(bodies.capture_targets()); });
  } else if (name == "capture_frame") {
    answer_later(reply, pool,
                 [reply, &bodies, args = std::move(args)] { bodies.answer_frame(read_frame_request(args), *reply); });
  } else if (name == "capture_target_of") {
    answer_later(reply, pool, [reply, &bodies, args = std::move(args)] {
      auto id = arg_text(args, "id", "capture_target_of");
      auto label = arg_optional_text(args, "label", "capture_target_of");
      reply->json(bodies.capture_target_of(id, label, arg_optional_text(args, "watch", "capture_target_of")));
    });
  } else if (name == "capture_instances") {
    answer_later(reply, pool, [reply, &bodies] { reply->json(bodies.capture_instances()); });
  } else if (name == "read_text") {
    answer_later(reply, reading ? reading : pool, [reply, &bodies, args = std::move(args)] {
      reply->json(bodies.read_text(arg_bytes(args, "picture", "read_text")));
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool dispatch(std::string_view name, Json args, const core::ReplyPtr& reply, CommandBodies& bodies,
              const PoolSubmit& pool, const PoolSubmit& reading) {
  // Only names of these lengths can match; compare byte for byte.
  switch (name.size()) {
    case 8:
    case 9:
    case 12:
    case 13:
    case 15:
    case 17:
    case 21:
      break;
    default:
      return false;
  }
  return dispatch_keychain(name, args, reply, bodies) || dispatch_now(name, args, reply, bodies) ||
         dispatch_blocking(name, args, reply, bodies, pool, reading);
}

}  // namespace velmora::app
