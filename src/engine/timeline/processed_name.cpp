/*
 * Writes a file's device, capture time and former name into one file name, and reads each of them
 * back. The writer and the readers share the marker texts and the rule that turns a label into a
 * device, so a change to either must keep both directions in step. Device and time are read from
 * the stem and only if it is valid UTF-8, while the former name is cut from the raw file name.
 */
#include "engine/timeline/processed_name.hpp"

#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"

namespace orvane {
namespace {

// The readers search for these texts, so changing one makes the names already on disk unreadable.
constexpr std::string_view kDeviceMarker = "DEVICE_ID";
// Instead of kDeviceMarker before a camera whose identity reads as a number, which would come back
// as the numbered device of a slate.
constexpr std::string_view kCameraMarker = "CAMERA_ID";
constexpr std::string_view kTimeMarker = "TIMESTAMP";

std::string former_stem(const std::filesystem::path& file) {
  return file.has_stem() ? lossy_utf8(file.stem().native()) : "undefined";
}

std::string former_extension(const std::filesystem::path& file) {
  // The extension without its dot; "file." has an empty one, "clip" none at all.
  return file.has_extension() ? lossy_utf8(file.extension().native().substr(1)) : ".file";
}

// The processed name's parts are read only from a stem that is valid UTF-8.
std::optional<std::string> utf8_stem(const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string stem = path.stem().native();
  if (!is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

// The device a label names, as a processed name states it: a number is a numbered device.
DeviceId labelled_device(std::string_view label) {
  // "7" and " 7 " both become ClientId 7; text that does not parse as a 16-bit number becomes a
  // camera with that text.
  const auto trimmed = trim_unicode_white_space(label);
  if (const auto number = parse_decimal<std::uint16_t>(trimmed)) return ClientId{*number};
  return CameraId{std::string(trimmed)};
}

}  // namespace

std::string processed_file_name(const DeviceId& device, std::uint64_t created_ms, const std::filesystem::path& former) {
  const std::string label = device_label(device);
  // Asks the reader's own rule how the label would come back. A camera "7" would return as
  // ClientId 7, so it is written as "CAMERA_ID7TIMESTAMP...", which the reader takes for a camera
  // without looking for a number.
  const bool reads_as_number =
      std::holds_alternative<CameraId>(device) && std::holds_alternative<ClientId>(labelled_device(label));
  const std::string head =
      fmt::format("{}{}{}{}-", reads_as_number ? kCameraMarker : kDeviceMarker, label, kTimeMarker, created_ms);
  const std::string tail = fmt::format(".{}", former_extension(former));
  const std::size_t used = head.size() + tail.size();
  // Only the former stem is shortened, so markers, time and extension stay whole. The comparison
  // comes first because the unsigned subtraction would wrap when head and tail already fill the
  // limit; the stem is then cut to nothing.
  return head + cut_to_bytes(former_stem(former), kMaxNameBytes > used ? kMaxNameBytes - used : 0) + tail;
}

std::optional<DeviceId> device_from_processed_name(const std::filesystem::path& file) {
  const auto owned = utf8_stem(file);
  if (!owned) return std::nullopt;
  const std::string_view stem = *owned;
  const auto device = stem.find(kDeviceMarker), camera = stem.find(kCameraMarker);
  if (device == std::string_view::npos && camera == std::string_view::npos) return std::nullopt;
  // The earlier marker decides, so marker text further along in the name has no say. A missing
  // marker is npos, the largest value, and therefore loses to one that was found.
  const bool numbered_camera = camera < device;
  const auto rest = stem.substr(numbered_camera ? camera + kCameraMarker.size() : device + kDeviceMarker.size());
  const auto time = rest.find(kTimeMarker);
  if (time == std::string_view::npos) return std::nullopt;
  if (numbered_camera) return CameraId{std::string(trim_unicode_white_space(rest.substr(0, time)))};
  return labelled_device(rest.substr(0, time));
}

std::optional<std::uint64_t> time_from_processed_name(const std::filesystem::path& file) {
  const auto owned = utf8_stem(file);
  if (!owned) return std::nullopt;
  const std::string_view stem = *owned;
  // No device marker is required here; callers that need a full processed name must also ask for
  // the device.
  const auto time = stem.find(kTimeMarker);
  if (time == std::string_view::npos) return std::nullopt;
  const auto rest = stem.substr(time + kTimeMarker.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_decimal<std::uint64_t>(rest.substr(0, dash));
}

std::filesystem::path recovered_file_name(const std::filesystem::path& file) {
  // Works on the whole name, so the extension is kept, and only the first "-" after the marker
  // counts: "DEVICE_ID7TIMESTAMP1000-clip-2.mp4" gives "clip-2.mp4".
  const std::string name = file.filename().native();
  const auto marker = name.find(kTimeMarker);
  if (marker == std::string::npos) return name;
  const auto dash = name.find('-', marker + kTimeMarker.size());
  if (dash == std::string::npos) return name;
  std::string recovered = name.substr(dash + 1);
  if (recovered.empty() || recovered == "." || recovered == "..") return name;
  return recovered;
}

}  // namespace orvane
