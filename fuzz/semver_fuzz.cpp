// Semantic versions as the update server states them: a version that parses is written back
// as the same text, and precedence is a total order that matches equality.

#include <string>

#include <fmt/format.h>

#include "desktop/semver.hpp"
#include "fuzz_support.hpp"

namespace {

using orvane::fuzz::check;

std::string version_text(const orvane::SemVer& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre_release.empty()) text += fmt::format("-{}", fmt::join(version.pre_release, "."));
  if (!version.build.empty()) text += fmt::format("+{}", fmt::join(version.build, "."));
  return text;
}

}  // namespace

// Up to three versions separated by NUL bytes; every one that parses is compared with the others.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<std::string_view, orvane::SemVer>> versions;
  for (const std::string_view text : orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size))) {
    if (versions.size() == 3) break;
    if (auto version = orvane::parse_semver(text)) {
      check(version_text(*version) == text, "a parsed version is written back as its own text");
      versions.emplace_back(text, std::move(*version));
    }
  }
  for (const auto& [a_text, a] : versions) {
    check((a <=> a) == 0, "a version equals itself");
    for (const auto& [b_text, b] : versions) {
      check((a <=> b) == (0 <=> (b <=> a)), "precedence is antisymmetric");
      check((a == b) == (a_text == b_text), "only the same text is the same version");
      for (const auto& [c_text, c] : versions)
        if (a < b && b < c) check(a < c, "precedence is transitive");
    }
  }
  return 0;
}
