// The command bridge, one file a route. The general route (bridge_scheme.cpp): the page POSTs
// each call to ipc://localhost/<command> with a JSON object of named arguments (or, when an argument holds bytes, the
// bytes themselves with the argument named in the query: see call_arguments); the answer is JSON, raw bytes or one
// error text (a JSON string with a non-2xx status). Only the app's own top-level page is answered. The page extension's
// fast route is in bridge_page.cpp, frames by script-message reply in bridge_frames.cpp.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"

namespace velmora::shell {

class Shell;

// The largest request body the bridge reads (a picture for read_text, at worst sent as one
// number per byte).
inline constexpr std::size_t max_call_body = std::size_t{48} * 1024 * 1024;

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
// `page_extension_installed`: whether the page should have the extension's faster route, so
// that a frame coming this way instead is worth one line in the log.
void register_frame_replies(Shell& shell, WebKitUserContentManager* content, bool page_extension_installed);

// Whether a message to the frame handler may run: the view shows the app's page and `key` is
// the launch's key (compared in constant time).
bool frame_message_allowed(std::string_view key, std::string_view launch_key, bool showing_app_page);

// Calls from the page extension (window.__VELMORA_NATIVE__ of the app's top-level page): a user
// message from window main's view carrying the command and its arguments as JSON; answered with
// the raw bytes (capture_frame's frame, through a frame slot; the page gets an ArrayBuffer),
// JSON or the error text. Only the commands that take this route are answered, and only while
// the view shows the app's page.
void register_page_calls(Shell& shell, WebKitWebView* view);

// The commands that take the page extension's route (the page's list in ui/shell/ipc.ts is
// held equal to this one by a test), and whether one does.
const std::vector<std::string_view>& page_route_commands();
bool takes_page_route(std::string_view command);

// Sends one event to the page extension of the view's page, which hands it to the app page's
// window.__VELMORA_EVENT__ (main thread).
void send_page_event(WebKitWebView* view, const std::string& event, const std::string& payload_json);

// The arguments of a call from the page extension: the JSON object ("" is an empty one). Text
// that is no JSON reaches the command as null, which reports its first argument; arguments
// nested too deep are refused with an ArgumentError.
Json page_call_arguments(std::string_view args_json);

}  // namespace velmora::shell
