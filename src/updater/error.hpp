// The one failure of the updater: its text says what went wrong, for the page and the log.
#pragma once

#include <stdexcept>

namespace velmora::updater {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace velmora::updater
