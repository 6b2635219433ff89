// Clock codes `clock-device`, as a showing device's QR code carries them: a code that reads is
// written back in its plain form and reads the same.

#include <string>

#include <fmt/format.h>

#include "engine/media/process_files.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using orvane::fuzz::check;
  const std::string_view text = orvane::fuzz::as_text(data, size);
  const auto reading = parse_clock_code(text);
  if (!reading) return 0;
  check(std::holds_alternative<ClientId>(reading->device_id), "a clock code names a numbered device");
  check(text.find('-') != std::string_view::npos, "a clock code has its dash");
  const std::string plain = fmt::format("{}-{}", reading->internal_clock, std::get<ClientId>(reading->device_id).value);
  const auto again = parse_clock_code(plain);
  check(again.has_value() && *again == *reading, "a clock code written back reads the same");
  return 0;
}
