// Runs one keychain call in its own process, so a test can point it at a chosen session bus:
//   keychain_probe get <key> | set <key> <value> | delete <key>
// Prints the answer as JSON on stdout and exits 0, or prints the error text on stderr and
// exits 1.
#include <cstdio>
#include <string>

#include "keychain/keychain.hpp"

int main(int argc, char** argv) {
  using namespace velmora;
  std::string op = argc > 2 ? argv[1] : "";
  try {
    shell::Json answer = nullptr;
    if (op == "get" && argc == 3)
      answer = keychain::keychain_get(argv[2]);
    else if (op == "set" && argc == 4)
      keychain::keychain_set(argv[2], argv[3]);
    else if (op == "delete" && argc == 3)
      keychain::keychain_delete(argv[2]);
    else {
      std::fprintf(stderr, "usage: keychain_probe get <key> | set <key> <value> | delete <key>\n");
      return 2;
    }
    std::printf("%s\n", answer.dump().c_str());
    return 0;
  } catch (const shell::CommandError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
