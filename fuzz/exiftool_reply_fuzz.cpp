// ExifTool's `-json` reply about a file anyone may have made: the first object of a reply that
// reads gives a camera identity that is a safe file name and survives a processed name, and a
// capture time that one of the time tags states, in the zone it states.

#include "base/text.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/timeline/processed_name.hpp"
#include "fuzz_support.hpp"
#include "tools/exiftool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using orvane::fuzz::check;
  const auto reply = first_reply_object(orvane::fuzz::as_text(data, size));
  if (!reply) return 0;
  check(reply->is_object(), "the reply gives an object");
  const TagReader read = tags_from_reply(*reply);

  const DeviceId device = device_id_from_tags(read);
  const auto* camera = std::get_if<CameraId>(&device);
  check(camera != nullptr, "tags give a camera identity");
  check(is_valid_utf8(camera->value), "a camera identity is UTF-8");
  check(clean_file_name(camera->value) == camera->value, "a camera identity is already a safe file name");
  check(camera->value.find('/') == std::string::npos, "a camera identity holds no folder separator");

  if (const auto created = creation_time_from_tags(read)) {
    bool stated = false;
    for (const auto& tag : kTimeTags) {
      const auto value = read(tag.main);
      if (!value || !value->is_string()) continue;
      if (const auto base = exif_datetime_to_ms(value->get_ref<const std::string&>())) {
        // The first tag that holds a date decides: its wall clock, less the zone it states (at most
        // 14 hours either way), plus its fraction of a second (under 1000 ms).
        constexpr std::int64_t kMostZoneMs = 14 * 3'600'000;
        const auto difference = static_cast<std::int64_t>(*created - *base);
        stated = difference >= -kMostZoneMs && difference < kMostZoneMs + 1000;
        break;
      }
    }
    check(stated, "the capture time is the first dated tag's");
  }
  return 0;
}
