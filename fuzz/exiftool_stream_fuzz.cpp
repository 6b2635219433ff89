// The framing of ExifTool's stay-open streams, read in pieces as they arrive: a request's answer
// is complete exactly when both streams end with its "{readyN}" line, and the answer is what
// standard output held before it, or standard error's text.
//
// Input: the request number's byte, then pieces separated by NUL bytes, each starting with the
// stream it arrives on ("o" for standard output, anything else for standard error).

#include <string>

#include <fmt/format.h>

#include "fuzz_support.hpp"
#include "tools/exiftool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  if (size == 0) return 0;
  const std::uint64_t request = data[0];
  const std::string marker = fmt::format("{{ready{}}}\n", request);
  std::string out, err;
  for (const std::string_view piece : orvane::fuzz::nul_separated(orvane::fuzz::as_text(data + 1, size - 1))) {
    if (piece.empty()) continue;
    (piece.front() == 'o' ? out : err).append(piece.substr(1));
    const auto reply = orvane::exiftool_framed_reply(out, err, request);
    const bool complete = out.ends_with(marker) && err.ends_with(marker);
    check(reply.has_value() == complete, "an answer is complete once both streams end with the marker");
    if (!reply) continue;
    const std::string_view errors = std::string_view(err).substr(0, err.size() - marker.size());
    check(reply->out + marker == out && reply->err + marker == err, "the answer is each stream before the marker");
    if (const auto output = orvane::strict_output(*reply)) {
      check(*output == reply->out, "a clean answer is standard output");
      check(errors.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos, "an answer has no error text");
    } else {
      const std::string& message = output.error().message();
      check(!message.empty() && errors.find(message) != std::string_view::npos,
            "a failed answer carries standard error's text");
    }
    return 0;
  }
  return 0;
}
