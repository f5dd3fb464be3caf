/*
 * Pins down which texts count as semantic versions and when one version is newer than another, the
 * rule that decides whether an update is offered.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

using velmora::updater::is_newer;
using velmora::updater::parse_version;

TEST(Version, ReadsOnlySemanticVersions) {
  for (const char* good :
       {"0.3.1", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0+build.5", "1.0.0-rc.1+build.1"})
    EXPECT_TRUE(parse_version(good)) << good;
  // Leading zeros are refused in the three numbers and in numeric pre-release parts, and spaces
  // are not trimmed. The last text has twenty nines, more than 64 bits can hold, and must be
  // refused rather than wrap to a smaller number.
  for (const char* bad : {"", "0.3", "0.3.1.4", "v0.3.2", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", "1.2.x", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Version, OffersOnlyStrictlyNewer) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.3.2", "0.3.1", true},
      {"0.4.0", "0.3.1", true},
      {"1.0.0", "0.99.99", true},
      {"0.3.10", "0.3.9", true},  // numbers, not texts
      {"0.3.1", "0.3.1", false},
      {"0.3.0", "0.3.1", false},
      {"0.3.1+build.9", "0.3.1", false},  // build metadata does not count
      {"0.3.1-rc.1", "0.3.1", false},     // a pre-release comes before its release
      {"0.3.2-rc.1", "0.3.1", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric after numeric
      {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},  // more identifiers after equal ones
      {"garbage", "0.3.1", false},
      {"9.9.9", "garbage", false},
  };
  // An unreadable version on either side answers false, so nothing is offered.
  for (const auto& c : cases)
    EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}
