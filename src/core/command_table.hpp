// The one table of the page's commands: each name with the lane it runs on and its handler, and
// the dispatch of one call through it. The app fills it with its commands, the window shell with
// its own families (app, event, window, webview); the ready-made services answer their families
// themselves.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reply.hpp"

namespace velmora::core {

// How a call reached the shell: by the ipc: scheme or through the page extension. Listeners hear
// their events by the route they were made through.
enum class CallRoute { scheme, page_extension };

// Where a command runs: at once on the main thread, on the keychain's own thread (one call after
// another), on the blocking pool, or on the pool's reading lane.
enum class Lane { main, keychain, pool, reading };

// One call as its handler gets it, on its lane.
struct Call {
  std::string_view name;
  const Json& args;
  Reply& reply;
  CallRoute route;
};

// Reads the call's arguments and answers it through its reply, or throws: a CommandError or an
// ArgumentError becomes the call's error text (core/answer.hpp).
using Handler = std::function<void(const Call&)>;

struct Command {
  std::string name;
  Lane lane = Lane::main;
  Handler handler;
};

// Runs a task on a thread of a lane.
using Submit = std::function<void(std::function<void()>)>;

// The threads of the lanes other than main. Without a keychain thread its calls run at once;
// without a reading lane, read_text runs on the pool; without a pool, blocking work runs at once.
struct Lanes {
  std::function<void(const ReplyPtr&, std::function<void()>)> keychain;
  Submit pool;
  Submit reading;
};

class CommandTable {
 public:
  // Adds the commands; a name already in the table is refused (std::logic_error), so no command
  // can hide another.
  void add(std::vector<Command> commands);
  // The command of exactly this name (byte for byte, case-sensitive), or null.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// Dispatches one call. Answers false when no command has the name (the bridge then answers its
// not-found error); otherwise the call gets exactly one answer through `reply`: at once on the
// main lane, later on the others.
bool dispatch(const CommandTable& table, std::string_view name, Json args, const ReplyPtr& reply, CallRoute route,
              const Lanes& lanes);

}  // namespace velmora::core
