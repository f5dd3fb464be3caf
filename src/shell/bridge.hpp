// The command bridge: calls from the page, each answered once with JSON, raw bytes or one error
// text (call_reply.hpp), and the shell's events to the page's listeners. Two routes carry both,
// one file each: the page extension's (bridge_page.cpp), which the page takes for every call
// whenever it has it, and the ipc: scheme (bridge_scheme.cpp) for a page without it. A listener
// made by one route hears its events by that route (events.hpp). Only the app's own top-level page
// is answered.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"
#include "shell/events.hpp"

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

// Calls from the page extension (window.__VELMORA_NATIVE__ of the app's top-level page): a user
// message from window main's view carrying the command, its arguments as JSON and the one
// argument that holds bytes; answered with the raw bytes (capture_frame's frame, through a frame
// slot; the page gets an ArrayBuffer), JSON or the error text, only while the view shows the
// app's page.
void register_page_calls(Shell& shell, WebKitWebView* view);

// The arguments of an ipc: call from its address's query (encoded, may be empty) and its body.
// Normally the body is a JSON object of named arguments. When an argument holds bytes (a
// picture), the page sends them as the body itself, names that argument in the query as
// "bytes=<key>" and puts any other arguments in "args=<JSON object>". Read by call_arguments.
Json scheme_call_arguments(std::string_view query, std::string body);

// The events of listeners made through the page extension: messages to its page.
std::unique_ptr<EventRoute> page_event_route(Shell& shell);
// The events of listeners made through the ipc: scheme: a script call of the page's
// window.__VELMORA_EVENT__.
std::unique_ptr<EventRoute> script_event_route(Shell& shell);

}  // namespace velmora::shell
