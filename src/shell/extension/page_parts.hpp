// The parts of the page extension, each in a file of its own: the calls, the events and the
// doorbell (page_extension.cpp), the page's wake with the wall clock's jumps (page_clock.cpp) and
// the change board (page_changes.cpp); what they share and what each offers the others.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace velmora::shell::page_extension {

// Holds a page (or any object) weakly.
struct WeakRef {
  GWeakRef ref;
  explicit WeakRef(gpointer object) { g_weak_ref_init(&ref, object); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  ~WeakRef() { g_weak_ref_clear(&ref); }
  WebKitWebPage* get() { return static_cast<WebKitWebPage*>(g_weak_ref_get(&ref)); }  // a new reference
};

// Whether `uri` is a page of the app's own origin.
bool shows_app_page(const char* uri);

// The page functions, each called with the page's arguments and the page it was defined for
// (a WeakRef); each answers a new reference.
// window.__VELMORA_WAKE__(ms, fn) (protocol.hpp).
JSCValue* wake_page(GPtrArray* args, gpointer page_ref);
// window.__VELMORA_UNCHANGED__(slot, count) (protocol.hpp).
JSCValue* page_unchanged(GPtrArray* args, gpointer page_ref);

// Drops the wake asked for (a new page asks afresh).
void cancel_wake();
// From now on, a jump of the wall clock or the machine's resume from sleep calls the page's wake
// at once; once per process.
void watch_clock_jumps();
// Asks the view for the change board, once per process.
void ask_for_changes(WebKitWebPage* page);

}  // namespace velmora::shell::page_extension
