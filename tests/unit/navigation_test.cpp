/*
 * Tests two decisions about an address: whether a navigation to it may start, and whether the main
 * frame may show it. The frame origins are read out of a generated content security policy, and
 * that same list then feeds the first decision. The second takes no list, so a permitted frame
 * origin still can't fill the main frame.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"

using namespace velmora;

TEST(Navigation, ThePageStaysTheAppsOwnAndFramesReachOnlyTheOriginsThePolicyAllows) {
  const auto frames = shell::frame_sources(config::content_security_policy("http://127.0.0.1:54321", "sha256-x"));
  EXPECT_EQ(frames, (std::vector<std::string>{"http://127.0.0.1:54321", "http://localhost:3000"}));
  const std::string app(config::app_origin);
  struct Case {
    std::string uri;
    bool may_start;
    bool main_frame_may_show;
  } cases[] = {
      {app + "/index.html", true, true},
      {app + "/index.html#hunts", true, true},
      {app, false, false},
      {app + ".evil.example/index.html", false, false},
      {"http://127.0.0.1:54321/overlay/abc?preview=1", true, false},
      {"http://127.0.0.1:54321", true, false},
      {"http://127.0.0.1:543210/x", false, false},
      {"http://127.0.0.1:5432/x", false, false},
      {"http://localhost:3000/overlay/abc", true, false},
      {"https://example.com/", false, false},
      {"about:blank", false, false},
      {"about:srcdoc", false, false},
      {"data:text/html,<p>hi</p>", false, false},
      {"file:///etc/passwd", false, false},
      {"ipc://localhost/keychain_get", false, false},
  };
  // Origins must match whole, not as a prefix: port 54321 is allowed, while 543210 and 5432 are
  // refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(shell::navigation_allowed(c.uri, config::app_origin, frames), c.may_start);
    EXPECT_EQ(shell::main_frame_may_show(c.uri, config::app_origin), c.main_frame_may_show);
  }
  EXPECT_TRUE(shell::frame_sources("default-src 'self'").empty());
}
