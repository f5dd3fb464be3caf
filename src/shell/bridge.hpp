// The command bridge: calls from the page, each answered once with JSON, raw bytes or one error
// text, and the shell's events to the page's listeners. Two routes carry both, one file each:
// the page extension's (bridge_page.cpp), which the page takes for every call whenever it has
// it, and the ipc: scheme (bridge_scheme.cpp) for a page without it. A listener made by one route
// hears its events by that route (events.cpp). Only the app's own top-level page is answered.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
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

// Calls from the page extension (window.__VELMORA_NATIVE__ of the app's top-level page): a user
// message from window main's view carrying the command, its arguments as JSON and the one
// argument that holds bytes; answered with the raw bytes (capture_frame's frame, through a frame
// slot; the page gets an ArrayBuffer), JSON or the error text, only while the view shows the
// app's page.
void register_page_calls(Shell& shell, WebKitWebView* view);

// Sends one event to the page extension of the view's page, which hands it to the app page's
// window.__VELMORA_EVENT__ (main thread).
void send_page_event(WebKitWebView* view, const std::string& event, const std::string& payload_json);

// The arguments of a call from the page extension: the JSON object ("" is an empty one), with
// `bytes` as the binary member `bytes_name` when that is not empty. Text that is no JSON (or no
// object, when bytes come with it) reaches the command as null, which reports its first
// argument; arguments nested too deep are refused with an ArgumentError.
Json page_call_arguments(std::string_view args_json, std::string_view bytes_name = {},
                         std::vector<std::uint8_t> bytes = {});

}  // namespace velmora::shell
