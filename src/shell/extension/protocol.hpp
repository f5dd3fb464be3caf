// What the page extension (in WebKit's web process) and the shell (in the app's process) say to
// each other. The page calls any command as
//
//   window.__VELMORA_NATIVE__(command, argsJson[, into[, bytesName, bytes]]) -> Promise
//
// which the extension sends to the view as the user message `call_message` with the parameters
// (command, the arguments as a JSON object, the frame slots the extension gives back, and the
// one argument that holds bytes: its name, "" for none, and the bytes of `bytes`, a typed array
// or ArrayBuffer, so that a picture is never spelt out as numbers). The shell answers with one
// message: `shared_reply` ("(ut)": a frame slot's id and the answer's size, with the slot's
// memory as the message's one file descriptor; the page gets the bytes as an ArrayBuffer, or as a
// Uint8Array over the start of `into` (an ArrayBuffer the page gave back for them) when that is
// large enough, and the slot is given back with the next call), `bytes_reply` ("ay": the raw answer itself, when no
// slot is free), `json_reply` ("s": JSON text) or `error_reply` ("s": the error text the
// promise is rejected with).
//
// The shell's events go the other way, for the listeners the page made through the extension:
// the message `event_message` ("(ss)": the event's name and its payload as JSON text), sent to
// window main's page. The extension hands it to the page's window.__VELMORA_EVENT__(name,
// payload) in the main frame, while that frame shows the app's origin; no script is built or
// parsed for it. An event whose loss matters comes as `confirmed_event_message` ("(sss)": the
// same two and its delivery id, handed to the page as a third argument) with a reply asked for:
// the extension answers `event_handed` once the page has dealt with the event (when the page's
// function answers a promise, once that has settled: a press, once the page has saved it), or
// `event_missed` when it could not be handed on. A page process that ends first sends no reply,
// and the shell hands the event, under the same id, to the page that comes back.
//
// The page's own clock needs no message at all: window.__VELMORA_WAKE__(ms, fn) calls fn once, ms
// milliseconds from now, on the web process's own loop (whose timers are not slowed while the
// window is hidden, as the page's are), in place of the call asked for before (an ms of Infinity
// asks for none); the page asks for one a little after its earliest wait is due, so a page with
// nothing due is never woken. A jump of the wall clock, or the machine's resume, calls it at once.
//
// The shell's `clock` event comes cheaper still for the listeners that want it: once the app's
// page is shown, the extension asks the view once for the clock's doorbell (`doorbell_message`, no
// parameters); the shell answers `doorbell_reply` with an event counter as the message's one file
// descriptor (or `error_reply`). Each ring of it is one `doorbell_event` with payload null for the
// page that asked (see doorbell.hpp); the shell rings it only while that page listens to the event
// through the extension.
//
// Frames of a window come with a stamp (the window's counter on the shell's change board and its
// count then); the page asks window.__VELMORA_UNCHANGED__(slot, count), answered at once from
// the board, whether the window is still as that frame shows it. The extension asks the view once
// for the board (`changes_message`, no parameters); the shell answers `changes_reply` with the
// board's shared memory as the message's one file descriptor (or `error_reply`), which the
// extension maps read-only. Until it has it, every window counts as changed.
#pragma once

namespace velmora::shell::page_extension {

inline constexpr const char* page_function = "__VELMORA_NATIVE__";
inline constexpr const char* page_wake_function = "__VELMORA_WAKE__";

inline constexpr const char* call_message = "velmora-call";
inline constexpr const char* call_type = "(ssausay)";

inline constexpr const char* shared_reply = "shared";
inline constexpr const char* shared_type = "(ut)";
inline constexpr const char* bytes_reply = "bytes";
inline constexpr const char* json_reply = "json";
inline constexpr const char* error_reply = "error";

inline constexpr const char* event_message = "velmora-event";
inline constexpr const char* event_type = "(ss)";
inline constexpr const char* page_event_function = "__VELMORA_EVENT__";
inline constexpr const char* confirmed_event_message = "velmora-event-confirmed";
inline constexpr const char* confirmed_event_type = "(sss)";
inline constexpr const char* event_handed = "velmora-event-handed";
inline constexpr const char* event_missed = "velmora-event-missed";

inline constexpr const char* page_unchanged_function = "__VELMORA_UNCHANGED__";
inline constexpr const char* changes_message = "velmora-changes";
inline constexpr const char* changes_reply = "changes";

inline constexpr const char* doorbell_message = "velmora-doorbell";
inline constexpr const char* doorbell_reply = "doorbell";
inline constexpr const char* doorbell_event = "clock";

// The extension's initialisation data: the app page's origin ("s"); only a main frame showing
// a page of that origin gets the function.
inline constexpr const char* init_type = "s";

// The file WebKit loads from the extension folder.
inline constexpr const char* file_name = "velmora-page.so";

}  // namespace velmora::shell::page_extension
