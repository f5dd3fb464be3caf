// The settings of the sanitizer build, compiled into each of its programs (see the top-level
// CMakeLists.txt). The sanitizers' runtime asks for them at start; an ASAN_OPTIONS,
// UBSAN_OPTIONS or LSAN_OPTIONS in the environment still adds to them.
//
// The leak checker's suppressions name only leaks inside the libraries we use, each with its
// reason; a leak that passes through our own code is not to be suppressed here (see the one
// program where a library's name could match such a stack).

// The runtime looks these up by these reserved names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // Leaks are checked at exit; a global read before it is made is a finding. The suppressions
  // used are not listed: tests read what some of these programs write.
#ifdef VELMORA_SANITIZER_FULL_STACKS
  // GLib and its neighbours keep no frame pointers, so the fast unwinder stops at g_malloc. A
  // program whose leaks must be told apart by the library that made them (see the suppressions)
  // unwinds fully, which is slow, so only where it is asked for.
  return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:print_suppressions=0:fast_unwind_on_malloc=0";
#else
  return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:print_suppressions=0";
#endif
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // fontconfig keeps its font sets and patterns for the life of the process, and JavaScriptCore
  // its own small tables; both are allocated straight from these libraries (their frame is the
  // first after malloc) when a web view is made and are never given back.
  //
  // The keychain probe alone (the program built with full stacks) also leaves out two leaks seen
  // when it met a locked keyring: libsecret dropping a GPtrArray of its own in the callback that
  // learns the collection is locked (a stack of libsecret and GIO frames only), and GDBus's
  // worker thread decoding a Secret Service reply nobody takes (GDBus's own thread, no frame of
  // ours). Neither is ours: the keychain calls only libsecret's synchronous functions, so none is
  // left running at exit, and owns everything they hand back. "leak:libsecret-1.so" matches any
  // stack with a libsecret frame, ours through it included, so it stays out of every other
  // program: the keychain's own tests, which make the same calls in process on the session's
  // keyring, run without it and would show a leak of ours. The two leaks did not come back in
  // later runs of the probe without these lines; they stay because a leak that shows at random
  // would fail the probe's test.
#ifdef VELMORA_SANITIZER_FULL_STACKS
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libsecret-1.so\n"
         "leak:g_dbus_message_new_from_blob\n";
#else
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
#endif
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
