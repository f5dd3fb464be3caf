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

// Frames by script-message reply: `capture_frame` answered as base64 text in the reply of a
// message to the handler "velmoraFrame". A frame reaches the page in one message instead of
// one per 8 KiB of a scheme response, for about half the processor time. Every frame of the
// view could post to the handler, so each message must carry the key that only the app's own
// top-level page is given (as window.__VELMORA_FRAME_KEY__, a new random one per launch);
// anything else is refused, and nothing answers while the view shows another page.
void register_frame_replies(Shell& shell, WebKitUserContentManager* content);

// Whether a message to the frame handler may run: the view shows the app's page and `key` is
// the launch's key (compared in constant time).
bool frame_message_allowed(std::string_view key, std::string_view launch_key, bool showing_app_page);

}  // namespace velmora::shell
