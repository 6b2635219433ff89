// The texts of the QR codes found in one picture, classified as a whole: the first settings code
// decides alone; otherwise the clock codes together give at most one clock link, at the largest
// reading shown and at the picture's time on the filming device.

#include <algorithm>
#include <string>

#include "engine/media/process_files.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using orvane::fuzz::check;
  // The codes of one picture, separated by NUL bytes.
  std::vector<std::string> texts;
  for (const std::string_view part : orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size)))
    texts.emplace_back(part);
  const DeviceId filming = CameraId{"B cam"};
  constexpr std::uint64_t kPictureMs = 1'714'560'000'123;
  std::vector<TimelineEntry> out{TimelineEntry{DeviceTime{1, ClientId{1}}, IsMaster{true}}};
  const std::vector<TimelineEntry> before = out;
  append_code_entries(texts, filming, kPictureMs, out);
  check(std::equal(before.begin(), before.end(), out.begin()), "entries already there stay as they were");
  const std::vector<TimelineEntry> added(out.begin() + static_cast<std::ptrdiff_t>(before.size()), out.end());

  const auto settings = std::ranges::find_if(texts, [](const std::string& text) { return text.contains(','); });
  if (settings != texts.end()) {
    check(added == parse_settings_text(*settings, filming), "a settings code gives exactly its own entries");
    return 0;
  }
  check(added.size() <= 1, "clock codes give at most one link");
  if (added.empty()) return 0;
  const auto* link = std::get_if<ClockOffset>(&added[0].val);
  check(link != nullptr, "clock codes give a clock link");
  check(link->value == DeviceTime{kPictureMs, filming}, "the link is at the picture's time on the filming device");
  std::uint64_t largest = 0;
  for (const std::string& text : texts) {
    const auto reading = parse_clock_code(text);
    check(reading.has_value(), "every code of a linked picture is a clock code");
    largest = std::max(largest, reading->internal_clock);
  }
  check(added[0].time.internal_clock == largest && largest > 0, "the link is at the largest reading shown");
  check(added[0].time.device_id == parse_clock_code(texts.back())->device_id, "on the device of the last code");
  return 0;
}
