// Settings codes, the text of a QR code or of a metadata file: every entry read is written back
// as a settings line that reads as the same entry, and only `renameDevice` depends on whether the
// filming device is known.

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/media/process_files.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace orvane;
using orvane::fuzz::check;

const char* bool_text(bool value) { return value ? "true" : "false"; }

// The key and value of a settings line that states `value`.
std::pair<std::string_view, std::string> key_and_value(const DataValue& value) {
  return std::visit(
      [](const auto& fact) -> std::pair<std::string_view, std::string> {
        using Fact = std::decay_t<decltype(fact)>;
        constexpr std::string_view name = Fact::name;
        // Settings keys are the fact names with a lower-case first letter.
        static const std::string key = std::string(1, static_cast<char>(name[0] - 'A' + 'a')) + std::string(name.substr(1));
        if constexpr (std::is_same_v<Fact, RenameDevice>) return {key, fact.new_name};
        else if constexpr (std::is_same_v<decltype(fact.value), bool>) return {key, bool_text(fact.value)};
        else if constexpr (std::is_same_v<decltype(fact.value), std::string>) return {key, fact.value};
        else if constexpr (std::is_same_v<decltype(fact.value), std::uint32_t>) return {key, std::to_string(fact.value)};
        else check(false, "a settings text gives only settings facts");
        return {};
      },
      value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane::fuzz::as_text(data, size);
  const DeviceId filming = CameraId{"A cam"};
  const auto entries = parse_settings_text(text, filming);
  check(entries.size() <= split_lines(text).size(), "at most one entry per line");

  std::vector<TimelineEntry> without_renames;
  for (const TimelineEntry& entry : entries) {
    check(std::holds_alternative<ClientId>(entry.time.device_id), "a settings code is on a numbered device's clock");
    const auto [key, value] = key_and_value(entry.val);
    const std::string line = fmt::format("{},{},{},{}", std::get<ClientId>(entry.time.device_id).value,
                                         entry.time.internal_clock, key, value);
    const auto again = parse_settings_line(line, filming);
    check(again.has_value() && *again == entry, "an entry written as a settings line reads back the same");
    if (!std::holds_alternative<RenameDevice>(entry.val)) without_renames.push_back(entry);
  }
  check(parse_settings_text(text, std::nullopt) == without_renames,
        "without a filming device, the same entries less the renames");
  return 0;
}
