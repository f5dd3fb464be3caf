// What the page extension (in WebKit's web process) and the shell (in the app's process) say to
// each other. The page calls
//
//   window.__VELMORA_NATIVE__(command, argsJson) -> Promise
//
// which the extension sends to the view as the user message `call_message` with the parameters
// (command, the arguments as a JSON object, the frame slots the extension gives back). The
// shell answers with one
// message: `shared_reply` ("(ut)": a frame slot's id and the answer's size, with the slot's
// memory as the message's one file descriptor; the page gets the bytes as an ArrayBuffer and the
// slot is given back with the next call), `bytes_reply` ("ay": the raw answer itself, when no
// slot is free), `json_reply` ("s": JSON text) or `error_reply` ("s": the error text the
// promise is rejected with).
#pragma once

namespace velmora::shell::page_extension {

inline constexpr const char* page_function = "__VELMORA_NATIVE__";

inline constexpr const char* call_message = "velmora-call";
inline constexpr const char* call_type = "(ssau)";

inline constexpr const char* shared_reply = "shared";
inline constexpr const char* shared_type = "(ut)";
inline constexpr const char* bytes_reply = "bytes";
inline constexpr const char* json_reply = "json";
inline constexpr const char* error_reply = "error";

// The extension's initialisation data: the app page's origin ("s"); only a main frame showing
// a page of that origin gets the function.
inline constexpr const char* init_type = "s";

// The file WebKit loads from the extension folder.
inline constexpr const char* file_name = "velmora-page.so";

}  // namespace velmora::shell::page_extension
