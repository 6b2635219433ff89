// FFmpeg's log about a video anyone may have made, read while it grows: the frame size found is
// on a complete line of the output stream's section, and once found, more log never changes it.
//
// Input: one byte that says where the log was cut while arriving, then the log.

#include "fuzz_support.hpp"
#include "tools/media_tools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  if (size == 0) return 0;
  const std::string_view log = orvane::fuzz::as_text(data + 1, size - 1);
  const std::string_view early = log.substr(0, log.size() * data[0] / 255);
  const auto found_early = orvane::parse_output_frame_size(early);
  const auto found = orvane::parse_output_frame_size(log);
  if (found_early) check(found == found_early, "more log never changes the size found");
  if (!found) return 0;
  const std::string_view complete = log.substr(0, log.rfind('\n') + 1);
  check(orvane::parse_output_frame_size(complete) == found, "only complete lines count");
  check(complete.find("Output #0,") != std::string_view::npos, "the size comes from the output section");
  check(complete.find(": Video: rawvideo") != std::string_view::npos, "the size comes from a raw video stream");
  return 0;
}
