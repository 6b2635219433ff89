#include "desktop/semver.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace orvane {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric field: digits without a leading zero (except "0" itself) that fit 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  return parse_decimal<std::uint64_t>(text);
}

// Identifiers of a pre-release (`numeric_rule`: numbers must not have leading zeros) or of build
// metadata (leading zeros allowed).
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rule) {
  std::vector<std::string> identifiers;
  for (std::string_view part : split_text(text, '.')) {
    if (!is_identifier(part)) return std::nullopt;
    if (numeric_rule && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones, which compare in ASCII
// order. Numbers are compared by length first, so any length works; equal numbers written with
// different leading zeros (build metadata only) fall back to their text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a_numeric) {
    const auto a_digits = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size() - 1));
    const auto b_digits = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size() - 1));
    if (auto by_length = a_digits.size() <=> b_digits.size(); by_length != 0) return by_length;
    if (auto by_value = a_digits <=> b_digits; by_value != 0) return by_value;
  }
  return a <=> b;
}

// A longer list ranks higher when all the shared identifiers are equal.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto order = major <=> other.major; order != 0) return order;
  if (auto order = minor <=> other.minor; order != 0) return order;
  if (auto order = patch <=> other.patch; order != 0) return order;
  // A version without a pre-release outranks the same version with one.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(pre_release, other.pre_release); order != 0) return order;
  return compare_identifiers(build, other.build);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  const auto core = split_text(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace orvane
