// The one place where a failure becomes a call's answer, for every route and every command.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/args.hpp"
#include "core/reply.hpp"

namespace velmora::core {

// Where the body runs: at once, in the call's own turn, or as blocking work on the pool.
enum class Work { at_once, blocking };

// Runs `body`; when it throws, answers the call with the failure's text. A command's own failure
// (CommandError and the modules' errors made from it) and an argument's are answered as they
// stand. Any other failure of blocking work is told as one, and blocking work answers whatever
// it throws; at once, anything that is no std::exception goes on to the caller.
template <class Body>
void answer_failures(Reply& reply, Body&& body, Work work = Work::at_once) {
  try {
    std::forward<Body>(body)();
  } catch (const CommandError& e) {
    reply.error(e.what());
  } catch (const ArgumentError& e) {
    reply.error(e.what());
  } catch (const std::exception& e) {
    reply.error(work == Work::blocking ? std::string("the blocking work failed: ") + e.what() : std::string(e.what()));
  } catch (...) {
    if (work == Work::at_once) throw;
    reply.error("the blocking work failed");
  }
}

}  // namespace velmora::core
