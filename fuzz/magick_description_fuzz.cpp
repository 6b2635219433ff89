// ImageMagick's description line about a still anyone may have made: a size found is the two
// numbers of the line's first geometry piece ("1080x608"), never part of the echoed path in front.
//
// Input: the path argument, NUL, the rest of the description after the echoed path.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "tools/media_tools.hpp"

namespace {

// Whether the first piece of `text` made of "x" and digits only (with one "x" at least) holds
// exactly the two numbers of `size`, in order; its other parts are empty or out of range.
bool first_geometry_states(std::string_view text, orvane::Size size) {
  const std::string lossy = orvane::lossy_utf8(text);
  for (const std::string_view piece : orvane::split_ascii_white_space(lossy)) {
    if (piece.find('x') == std::string_view::npos || piece.find_first_not_of("x0123456789") != std::string_view::npos)
      continue;
    std::vector<std::uint32_t> numbers;
    for (const std::string_view part : orvane::split_text(piece, 'x'))
      if (const auto number = orvane::parse_decimal<std::uint32_t>(part)) numbers.push_back(*number);
    return numbers == std::vector<std::uint32_t>{size.first, size.second};
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  const auto parts = orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size));
  if (parts.size() != 2) return 0;
  const std::string_view path = parts[0], rest = parts[1];
  const std::string description = fmt::format("{} {}", path, rest);
  const auto found = orvane::parse_magick_size(description, path);
  // A NUL never occurs in a description, so this path is never found and the whole text counts.
  check(found == orvane::parse_magick_size(rest, std::string_view("\0", 1)), "the echoed path is skipped");
  if (found) check(first_geometry_states(rest, *found), "the size is the first geometry piece's two numbers");
  return 0;
}
