// The server's command line: a wrong option stops it at once with the reason, and --help answers
// the usage text. Nothing is started, so no data folder is needed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error together
};

Outcome run_site(const std::string& args) {
  Outcome run;
  FILE* pipe = popen(("'" + site_binary() + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk{};
  size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Options, AWrongOptionStopsTheServerWithItsReason) {
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"--bogus", "unknown option --bogus (see --help)"},
      {"--port", "--port needs a value"},
      {"--port 65536", "--port must be a number from 0 to 65535"},
      {"--port 12x", "--port must be a number from 0 to 65535"},
      {"--port ''", "--port must be a number from 0 to 65535"},
      {"--data ''", "--data needs a value"},
      {"--db", "--db needs a value"},
      {"--allow-origin ''", "--allow-origin needs a value"},
      {"--threads 3", "--threads must be a number from 4 to 1024"},
      {"--session-ttl 0", "--session-ttl must be a number of seconds from 1 to 315360000"},
      {"--refresh-grace 86401", "--refresh-grace must be a number of seconds from 0 to 86400"},
      {"--request-time 3601", "--request-time must be a number of seconds from 1 to 3600"},
      {"--keys-per-user 9", "--keys-per-user must be a number from 10 to 10000000"},
      // The first wrong option is the one answered, after the right ones before it are taken.
      {"--dev --port 0 --threads 2000 --bogus", "--threads must be a number from 4 to 1024"},
  };
  for (const auto& c : cases) {
    Outcome run = run_site(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.output, std::string("velmora-site: ") + c.reason + "\n") << c.args;
  }
}

TEST(Options, HelpAnswersTheUsageBeforeAnyWrongOption) {
  for (const char* args : {"--help", "-h", "--port 1 --help --bogus"}) {
    Outcome run = run_site(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.output.rfind("Usage: velmora-site [options]\n", 0), 0U) << args << ": " << run.output;
  }
}

}  // namespace
}  // namespace velmora::site::test
