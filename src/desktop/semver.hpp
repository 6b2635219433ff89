#pragma once
// Semantic versions (Semantic Versioning 2.0.0): parsing and precedence, for comparing this build
// with the update server's latest release.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  // Major, minor and patch numerically; then pre-release precedence (a release outranks its
  // pre-releases); then build metadata, which the standard ignores, as a final tie-break so that
  // only identical versions compare equal.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Nothing unless `text` is a whole semantic version: "1.2.3", "1.2.3-beta.1", "1.2.3+build.5";
// no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace orvane
