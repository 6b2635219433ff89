// FFmpeg's format listing, which decides which extensions are videos: every name is one
// non-empty word of the listing, and the two streams add their names independently.
//
// Input: standard output, NUL, standard error.

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "tools/media_tools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  const auto parts = orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size));
  if (parts.size() != 2) return 0;
  const auto names = orvane::parse_ffmpeg_formats(parts[0], parts[1]);
  const std::string listing = orvane::lossy_utf8(parts[0]) + "\n" + orvane::lossy_utf8(parts[1]);
  for (const std::string& name : names) {
    check(!name.empty() && orvane::is_valid_utf8(name), "a format name is non-empty UTF-8");
    check(name.find_first_of(", \t\n\v\f\r") == std::string::npos, "a format name is one word of a list");
    check(listing.find(name) != std::string::npos, "a format name is in the listing");
  }
  auto both = orvane::parse_ffmpeg_formats(parts[0], "");
  both.merge(orvane::parse_ffmpeg_formats("", parts[1]));
  check(both == names, "each stream adds its own names");
  return 0;
}
