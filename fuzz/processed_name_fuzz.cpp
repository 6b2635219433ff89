// The processed file name: a name written for a device, a capture time and a former name reads
// back as that device, that time and that former name.
//
// Input: the camera's "Make" tag text, NUL, the capture time in decimal, NUL, the former name.
// A "Make" starting with "#" stands for the numbered device after it.

#include <string>

#include "base/text.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/timeline/processed_name.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace orvane;
using orvane::fuzz::check;

// The device as the product makes it: a number, or the identity the camera's tags give.
std::optional<DeviceId> device_from(std::string_view text) {
  if (text.starts_with('#')) {
    const auto number = parse_decimal<std::uint16_t>(text.substr(1));
    if (!number) return std::nullopt;
    return ClientId{*number};
  }
  if (!is_valid_utf8(text)) return std::nullopt;  // a JSON string from ExifTool is UTF-8
  const nlohmann::json make = std::string(text);
  return device_id_from_tags([&](std::string_view tag) -> std::optional<nlohmann::json> {
    if (tag == "Make") return make;
    return std::nullopt;
  });
}

bool is_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A camera label that reads back as itself: "TIMESTAMP" ends the label wherever it stands.
bool reads_back_as_itself(const DeviceId& device) {
  const auto* camera = std::get_if<CameraId>(&device);
  if (camera == nullptr) return true;
  return camera->value.find("TIMESTAMP") == std::string::npos && trim_unicode_white_space(camera->value) == camera->value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = orvane::fuzz::nul_separated(orvane::fuzz::as_text(data, size));
  if (parts.size() != 3 || !is_file_name(parts[2])) return 0;
  const auto device = device_from(parts[0]);
  const auto created_ms = parse_decimal<std::uint64_t>(parts[1]);
  if (!device || !created_ms) return 0;
  const std::filesystem::path former{std::string(parts[2])};

  const std::string name = processed_file_name(*device, *created_ms, former);
  check(is_file_name(name) && is_valid_utf8(name), "a processed name is one UTF-8 file name");
  if (!reads_back_as_itself(*device)) return 0;
  const std::filesystem::path processed = std::filesystem::path("unsorted") / name;
  check(device_from_processed_name(processed) == *device, "the name states its device");
  check(time_from_processed_name(processed) == *created_ms, "the name states its capture time");
  // A name cut to fit a file system keeps the start of the former stem and its extension. The cut
  // falls on a character boundary: a cut name ends within a character (4 bytes) of the limit. A
  // name cut to nothing but "." recovers to nothing, and is kept whole.
  const std::string recovered = recovered_file_name(processed).native();
  const std::string extension = former.extension().native();
  const bool may_be_cut = name.size() + 4 > kMaxNameBytes;
  if (is_valid_utf8(parts[2]) && former.has_extension() && !may_be_cut)
    check(recovered == former.native(), "the former name is recovered");
  if (is_valid_utf8(parts[2]) && former.has_extension() && may_be_cut && recovered != name)
    check(recovered.ends_with(extension) &&
              former.stem().native().starts_with(recovered.substr(0, recovered.size() - extension.size())),
          "the former name is recovered as far as it fits");
  return 0;
}
