// The command bridge: the page POSTs each call to ipc://localhost/<command> with a JSON object
// of named arguments (or, when an argument holds bytes, the bytes themselves with the argument
// named in the query: see call_arguments); the answer is JSON, raw bytes or one error text (a
// JSON string with a non-2xx status). Only the app's own top-level page is answered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velmora::shell {

class Shell;

// The largest request body the bridge reads (a picture for read_text, at worst sent as one
// number per byte).
inline constexpr std::size_t max_call_body = 48u * 1024 * 1024;

// Whether a request is the app page's own: POST, from the app origin, in window main's view.
bool caller_is_app_page(std::string_view method, const char* origin, bool from_main_view);

// The command name in an ipc path ("/plugin%3Astore%7Cload" -> "plugin:store|load").
std::optional<std::string> command_from_path(std::string_view path);

void register_ipc_scheme(Shell& shell, WebKitWebContext* context);

}  // namespace velmora::shell
