// Saves the settings file in a loop until it is killed: store_saver <folder>. Each state holds a
// counter, one more than the state it started from, and a large value made from it, so a reader
// can tell a complete state from a torn one.
#include <cstdio>
#include <string>

#include "shell/services/store_resources.hpp"
#include "store_state.hpp"

int main(int argc, char** argv) {
  using velmora::core::Json;
  if (argc != 2) return 2;
  try {
    velmora::shell::store::StoreResources store(argv[1]);
    Json rid = *store.call(
        "load", {{"path", "velmora.json"}, {"options", {{"autoSave", false}, {"defaults", Json::object()}}}});
    Json got = *store.call("get", {{"rid", rid}, {"key", "counter"}});
    long long n = got[1].get<bool>() ? got[0].get<long long>() : 0;
    // Tell the test the loop starts now, so its kill lands among the saves however slowly this
    // process started.
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (;;) {
      ++n;
      store.call("set", {{"rid", rid}, {"key", "counter"}, {"value", n}});
      store.call("set", {{"rid", rid}, {"key", "blob"}, {"value", velmora::testing::blob_for(n)}});
      store.call("save", {{"rid", rid}});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
