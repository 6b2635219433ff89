// Metadata date-time texts as cameras write them: a text that reads gives whole seconds, and the
// same instant written back as "YYYY:MM:DD HH:MM:SS" reads as the same milliseconds; a zone
// suffix that reads lies within 14 hours and reads the same written back as "+HH:MM".

#include <string>

#include <fmt/format.h>

#include "engine/media/file_metadata.hpp"
#include "fuzz_support.hpp"

namespace {

struct CivilTime {
  std::int64_t year, month, day, hour, minute, second;
};

// The proleptic Gregorian date and time `ms` after 1970-01-01 (H. Hinnant's civil_from_days).
CivilTime civil_from_ms(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t days = seconds / 86'400;
  std::int64_t of_day = seconds % 86'400;
  if (of_day < 0) {
    of_day += 86'400;
    --days;
  }
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, of_day / 3600, of_day / 60 % 60, of_day % 60};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::check;
  const auto text = orvane::fuzz::as_text(data, size);
  if (const auto zone = orvane::datetime_zone_minutes(text)) {
    check(*zone >= -14 * 60 && *zone <= 14 * 60, "a zone lies within 14 hours of UTC");
    const int minutes = *zone < 0 ? -*zone : *zone;
    const std::string written = fmt::format("{}{:02}:{:02}", *zone < 0 ? '-' : '+', minutes / 60, minutes % 60);
    check(orvane::zone_offset_minutes(written) == zone, "the zone written back reads the same");
  }
  const auto ms = orvane::exif_datetime_to_ms(text);
  if (!ms) return 0;
  // Dates before 1970 come as the two's complement of their negative count.
  const auto signed_ms = static_cast<std::int64_t>(*ms);
  check(signed_ms % 1000 == 0, "fractions of a second are dropped");
  const CivilTime t = civil_from_ms(signed_ms);
  check(t.year >= 1, "a date that reads is after the placeholder year 0");
  const std::string plain =
      fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const auto again = orvane::exif_datetime_to_ms(plain);
  check(again.has_value() && *again == *ms, "the instant written back reads the same");
  return 0;
}
