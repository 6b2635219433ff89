/*
 * Checks how version texts are parsed and how the parsed versions are ordered. Accepted texts are
 * read back part by part and malformed ones must give no value; an ascending list is then compared
 * pair by pair in both directions.
 */
#include "desktop/semver.hpp"

#include <gtest/gtest.h>

#include "base/version.hpp"

namespace orvane {
namespace {

TEST(SemVer, AcceptsWholeVersionsOnly) {
  const SemVer full = parse_semver("1.22.333-rc.1.x-y+build.007").value();
  EXPECT_EQ(full.major, 1u);
  EXPECT_EQ(full.minor, 22u);
  EXPECT_EQ(full.patch, 333u);
  EXPECT_EQ(full.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007"}));
  EXPECT_TRUE(parse_semver(kAppVersion));
  EXPECT_TRUE(parse_semver("0.0.0+-"));
  // The largest 64-bit unsigned number still fits; one more, in the list below, is refused instead
  // of wrapping to 0.
  EXPECT_TRUE(parse_semver("18446744073709551615.0.0"));

  // Leading zeros are refused in the three numbers and in numeric pre-release parts ("01"), yet
  // accepted in build parts, as "007" above shows.
  for (const char* invalid : {"0.1", "1", "", "v1.0.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+",
                              "1.0.0-a..b", "1.0.0-a.", "1.0.0-01", "1.0.0-beta_1", "1.0.0+a+b", " 1.0.0",
                              "1.0.0 ", "1.0.x", "-1.0.0", "18446744073709551616.0.0", "1.0.0-é"})
    EXPECT_FALSE(parse_semver(invalid)) << invalid;
}

TEST(SemVer, PrecedenceFollowsTheStandardWithBuildAsLastTieBreak) {
  // Each version ranks strictly below the next one.
  const std::vector<const char*> ascending = {
      "0.0.13",        "0.0.14-beta.1",  "0.0.14",         "0.1.0",         "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",   "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",    "1.0.0-rc.1+b",   "1.0.0",          "1.0.0+build.2", "1.0.0+build.11",
      "1.0.0+build.x", "2.0.0",          "10.0.0"};
  std::vector<SemVer> versions;
  for (const char* text : ascending) versions.push_back(parse_semver(text).value());
  // Written as i + 1 < size() because size() - 1 would wrap for an empty list.
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
    EXPECT_LT(versions[i], versions[i + 1]) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(versions[i + 1], versions[i]) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(parse_semver("1.2.3-rc.1+b").value(), parse_semver("1.2.3-rc.1+b").value());
  // Pre-release numbers of any length compare as numbers.
  EXPECT_LT(parse_semver("1.0.0-99999999999999999999").value(), parse_semver("1.0.0-100000000000000000000").value());
}

}  // namespace
}  // namespace orvane
