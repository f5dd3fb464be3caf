/*
 * Keeps the commands in a list and sends each call to the lane its command names. dispatch looks
 * the name up, packs a copy of the command with the arguments and reply into one task, and runs
 * that task in place or hands it to a lane's thread. Handler failures become answers inside the
 * task, on whichever thread it runs.
 */
#include "core/command_table.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/answer.hpp"

namespace velmora::core {

void CommandTable::add(std::vector<Command> commands) {
  for (auto& command : commands) {
    if (command.name.empty() || !command.handler) throw std::logic_error("a command needs a name and a handler");
    // Checked against the commands already moved in, so a duplicate within the same batch is
    // caught too. Commands ahead of the refused one stay in the table.
    if (find(command.name)) throw std::logic_error("the command " + command.name + " is already in the table");
    commands_.push_back(std::move(command));
  }
}

// The pointer goes into the vector, so a later add may invalidate it.
const Command* CommandTable::find(std::string_view name) const {
  const auto found = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  return found == commands_.end() ? nullptr : &*found;
}

bool dispatch(const CommandTable& table, std::string_view name, Json args, const ReplyPtr& reply, CallRoute route,
              const Lanes& lanes) {
  const Command* found = table.find(name);
  if (!found) return false;
  // The task holds what the call needs, its command too, for as long as its lane keeps it.
  auto run = [command = *found, args = std::move(args), reply, route](Work work) {
    answer_failures(
        *reply,
        [&] {
          command.handler(Call{command.name, args, *reply, route});
        },
        work);
  };
  switch (found->lane) {
    case Lane::main:
      run(Work::at_once);
      break;
    case Lane::keychain:
      if (lanes.keychain)
        lanes.keychain(reply, [run = std::move(run)] { run(Work::at_once); });
      else
        run(Work::at_once);
      break;
    case Lane::pool:
    case Lane::reading: {
      const Submit& submit = found->lane == Lane::reading && lanes.reading ? lanes.reading : lanes.pool;
      if (submit)
        submit([run = std::move(run)] { run(Work::blocking); });
      else
        run(Work::blocking);
      break;
    }
  }
  return true;
}

}  // namespace velmora::core
