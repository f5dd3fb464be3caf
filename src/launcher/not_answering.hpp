// What a launch tells the user when Velmora runs but does not answer it (the app is stopped, hung
// or stuck ending) and holds its data folder, so this launch must not start another app on it:
// on standard error and as a desktop notification, where the user looks.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace velmora::launcher {

// The words, naming the process that holds the folder when it is known.
std::string not_answering_text(std::optional<pid_t> holder);

// Says it on standard error and as a desktop notification (when a notification service answers).
void tell_not_answering(std::optional<pid_t> holder);

}  // namespace velmora::launcher
