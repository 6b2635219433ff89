#include "engine/media/process_files.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/media/file_timecode.hpp"
#include "engine/media/qr_decode.hpp"
#include "io/file_system.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True") return true;
  if (text == "false" || text == "False") return false;
  return std::nullopt;
}

template <class Alternative>
std::optional<DataValue> bool_value(std::string_view text) {
  if (auto value = parse_bool(text)) return Alternative{*value};
  return std::nullopt;
}

std::optional<DataValue> make_value(std::string_view key, std::string_view text,
                                    const std::optional<DeviceId>& filming_device) {
  if (key == "isMaster") return bool_value<IsMaster>(text);
  if (key == "isDirector") return bool_value<IsDirector>(text);
  if (key == "isOperator") return bool_value<IsOperator>(text);
  if (key == "productionName") return ProductionName{std::string(text)};
  if (key == "enableOperatorName") return bool_value<EnableOperatorName>(text);
  if (key == "operatorName") return OperatorName{std::string(text)};
  if (key == "enableSceneName") return bool_value<EnableSceneName>(text);
  if (key == "sceneName") return SceneName{std::string(text)};
  if (key == "enableTakeNumber") return bool_value<EnableTakeNumber>(text);
  if (key == "takeNumber") {
    if (auto number = parse_decimal<std::uint32_t>(text)) return TakeNumber{*number};
    return std::nullopt;
  }
  if (key == "renameDevice" && filming_device) return RenameDevice{*filming_device, std::string(text)};
  return std::nullopt;
}

// All clock codes of one picture give one link: the largest reading among them, on the
// device of the last one. One malformed code spoils the whole picture.
std::optional<TimelineEntry> clock_link(std::span<const std::string> codes, const DeviceId& device,
                                        std::uint64_t picture_ms) {
  std::uint64_t max_clock = 0;
  std::uint16_t shown_device = 0;
  for (const std::string& code : codes) {
    const auto reading = parse_clock_code(code);
    if (!reading) return std::nullopt;
    max_clock = std::max(max_clock, reading->internal_clock);
    shown_device = std::get<ClientId>(reading->device_id).value;
  }
  if (max_clock == 0) return std::nullopt;
  return TimelineEntry{DeviceTime{max_clock, ClientId{shown_device}}, ClockOffset{DeviceTime{picture_ms, device}}};
}

// The length of the UTF-8 character `text` starts with; nothing when no valid one starts there.
std::optional<std::size_t> utf8_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (length > text.size() || !is_valid_utf8(text.substr(0, length))) return std::nullopt;
  return length;
}

// A file name as a status line shows it: in double quotes, with quotes, backslashes and control
// characters escaped, and every byte that is not part of a UTF-8 character as \xNN.
std::string quoted_name(std::string_view name) {
  std::string quoted = "\"";
  while (!name.empty()) {
    const auto length = utf8_length(name);
    if (!length) {
      quoted += fmt::format("\\x{:02X}", static_cast<unsigned char>(name[0]));
      name.remove_prefix(1);
      continue;
    }
    const std::string_view character = name.substr(0, *length);
    name.remove_prefix(*length);
    // Control characters all lie below U+00A0, within one and two bytes; longer ones pass as they are.
    const char32_t code = *length == 1   ? static_cast<unsigned char>(character[0])
                          : *length == 2 ? ((character[0] & 0x1F) << 6) | (character[1] & 0x3F)
                                         : 0xFFFF;
    switch (code) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
          quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
        else
          quoted += character;
    }
  }
  return quoted + "\"";
}

// The extension as the part after the last "." of the name; a name starting with its only "."
// has none, while "clip." has an empty one.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return fail(fmt::format("failed to read {}: {}", lossy_utf8(path.native()), text.error().message()));
  if (!is_valid_utf8(*text)) return fail(fmt::format("{} is not valid UTF-8 text", lossy_utf8(path.native())));
  return text;
}

Result<std::vector<TimelineEntry>> read_settings_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  return parse_settings_text(*text, std::nullopt);
}

Status analyse_video(const std::filesystem::path& path, const DeviceId& device, std::uint64_t base_ms,
                     std::vector<TimelineEntry>& out) {
  return stream_video_frames(path, [&](std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, std::uint64_t index) {
    // Frames come at 10 per second.
    process_raw_data(pixels, width, height, out, device, base_ms, static_cast<float>(index) / 10.0f);
  });
}

Status analyse_still(const std::filesystem::path& path, const DeviceId& device, std::uint64_t base_ms,
                     std::vector<TimelineEntry>& out) {
  auto still = render_grey_still(path);
  if (!still) return fail(still.error());
  if (*still) {
    const auto& image = **still;
    const std::span pixels(reinterpret_cast<const std::uint8_t*>(image.pixels.data()), image.pixels.size());
    process_raw_data(pixels, image.width, image.height, out, device, base_ms, 0.0f);
  }
  return {};
}

// The device and creation time a media file is dated by. The ExifTool process goes back to the
// pool only after a clean pair of reads; after a failure it is stopped, so a broken process
// cannot spoil the files after this one.
struct Identity {
  DeviceId device;
  std::uint64_t created;
  std::optional<std::uint16_t> resolution_ms;
};

Result<Identity> identify(const std::filesystem::path& path, const SharedCommandPool& command_pool) {
  auto exiftool = get_exif_command(command_pool);
  if (!exiftool) return fail(exiftool.error());
  auto created = get_creation_time_ms(path, *exiftool);
  if (!created) return fail(created.error());
  auto device = get_device_id(path, *exiftool);
  if (!device) return fail(device.error());
  const auto resolution = get_capture_resolution_ms(path, *exiftool);
  return_exif_command(command_pool, std::move(*exiftool));
  return Identity{std::move(*device), *created, resolution};
}

// The sound stage compares files by their sound, which the channel carrying LTC is not: which
// channel that is, is kept with the file's other replies for it to leave out.
void keep_timecode_channel(const std::filesystem::path& path, const FileTimecode& timecode,
                           const SharedCommandPool& command_pool) {
  if (!timecode.ltc_channel || !command_pool.replies()) return;
  if (const auto identity = platform::identify_file(path))
    command_pool.replies()->keep(store::file_key(*identity), kTimecodeChannelQuestion,
                                 timecode_channel_reply(*timecode.ltc_channel));
}

// A video when FFmpeg lists the lower-cased extension as a format; nothing when FFmpeg cannot list them.
std::optional<MediaKind> kind_of_extension(const std::string& extension) {
  const auto& formats = ffmpeg_formats();
  if (!formats) return std::nullopt;
  return formats->contains(extension) ? MediaKind::video : MediaKind::still;
}

// The file's timecode links, where it carries timecode; what is odd about its timecode goes into
// `notes` under `name`.
void add_timecode_links(const std::filesystem::path& path, const DeviceTime& start, const std::string& name,
                        const SharedCommandPool& command_pool, std::vector<TimelineEntry>& out,
                        std::vector<std::string>* notes) {
  std::string refused;
  auto timecode = read_file_timecode(path, &refused);
  const auto note = [&](const std::string& text) {
    if (notes) notes->push_back(fmt::format("{}: {}", name, text));
  };
  if (!refused.empty()) note("its timecode is not used: " + refused);
  if (!timecode || !*timecode) return;
  for (TimelineEntry& link : timecode_links(**timecode, start)) out.push_back(std::move(link));
  keep_timecode_channel(path, **timecode, command_pool);
  for (const std::string& odd : (*timecode)->notes) note(odd);
}

Result<std::vector<TimelineEntry>> analyse_media(const std::filesystem::path& path, const std::string& extension,
                                                 const std::string& name, const SharedCommandPool& command_pool,
                                                 std::vector<std::string>* notes) {
  auto identity = identify(path, command_pool);
  if (!identity) return fail(identity.error());
  const auto& [device, created, resolution] = *identity;
  const auto kind = kind_of_extension(extension);
  if (!kind) fatal("Failed to run FFmpeg");
  std::vector<TimelineEntry> out;
  const Status analysed = *kind == MediaKind::video ? analyse_video(path, device, created, out)
                                                    : analyse_still(path, device, created, out);
  if (!analysed) return fail(analysed.error());
  // A file without readable timecode is placed by its own stamp as ever.
  if (*kind == MediaKind::video) add_timecode_links(path, DeviceTime{created, device}, name, command_pool, out, notes);
  // The links are readings of the camera's clock for this kind of media; a video's are placed
  // from its start stamp.
  for (TimelineEntry& entry : out) {
    auto* link = std::get_if<ClockOffset>(&entry.val);
    if (!link) continue;
    link->value.kind = kind;
    link->value.resolution_ms = resolution;
    if (*kind == MediaKind::video) link->value.clip_start = created;
  }
  return out;
}

}  // namespace

std::optional<DeviceTime> parse_clock_code(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto clock = parse_decimal<std::uint64_t>(text.substr(0, dash));
  const auto device = parse_decimal<std::uint16_t>(text.substr(dash + 1));
  if (!clock || !device) return std::nullopt;
  return DeviceTime{*clock, ClientId{*device}};
}

Result<TimelineEntry> parse_settings_line(std::string_view line, const std::optional<DeviceId>& filming_device) {
  const auto fields = split_text(line, ',');
  if (fields.size() != 4) return fail(fmt::format("expected 4 fields, found {}", fields.size()));
  const auto clock = parse_decimal<std::uint64_t>(fields[1]);
  if (!clock) return fail(fmt::format("invalid clock: {}", fields[1]));
  const auto device = parse_decimal<std::uint16_t>(fields[0]);
  if (!device) return fail(fmt::format("invalid device number: {}", fields[0]));
  auto value = make_value(fields[2], fields[3], filming_device);
  if (!value) return fail(fmt::format("failed to parse key value pair; {}:{}", fields[2], fields[3]));
  return TimelineEntry{DeviceTime{*clock, ClientId{*device}}, std::move(*value)};
}

std::vector<TimelineEntry> parse_settings_text(std::string_view text, const std::optional<DeviceId>& filming_device) {
  std::vector<TimelineEntry> entries;
  for (std::string_view line : split_lines(text))
    if (auto entry = parse_settings_line(line, filming_device)) entries.push_back(std::move(*entry));
  return entries;
}

std::uint64_t picture_time_ms(std::uint64_t base_ms, float offset_seconds) {
  // The product stays in single precision on purpose: 2.0005 s is exactly 2000.5 ms there.
  const float offset_ms = std::round(offset_seconds * 1000.0f);
  std::uint64_t offset = 0;
  if (offset_ms >= 18446744073709551616.0f)  // 2^64
    offset = std::numeric_limits<std::uint64_t>::max();
  else if (offset_ms > 0.0f)  // also false for NaN
    offset = static_cast<std::uint64_t>(offset_ms);
  return base_ms + offset;  // wraps on overflow, as unsigned addition does
}

void append_code_entries(std::span<const std::string> texts, const DeviceId& device, std::uint64_t picture_ms,
                         std::vector<TimelineEntry>& out) {
  const auto settings = std::ranges::find_if(texts, [](const std::string& text) { return text.contains(','); });
  if (settings != texts.end()) {
    for (TimelineEntry& entry : parse_settings_text(*settings, device)) out.push_back(std::move(entry));
    return;
  }
  if (auto link = clock_link(texts, device, picture_ms)) out.push_back(std::move(*link));
}

void process_raw_data(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::vector<TimelineEntry>& out, const DeviceId& device, std::uint64_t base_ms,
                      float offset_seconds) {
  const std::uint64_t picture_ms = picture_time_ms(base_ms, offset_seconds);
  if (pixels.size() < std::uint64_t{width} * height) return;
  append_code_entries(decode_qr_codes(pixels, width, height), device, picture_ms, out);
}

std::optional<MediaKind> media_kind_of(const std::filesystem::path& file) {
  const std::string name = file.filename().native();
  const auto extension = extension_of(name);
  return kind_of_extension(extension ? ascii_lower(lossy_utf8(*extension)) : std::string());
}

Result<std::vector<TimelineEntry>> attempt_process_file(const std::filesystem::path& path, TaskProgress progress,
                                                        const SharedCommandPool& command_pool,
                                                        std::vector<std::string>* notes) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return fail("file has no filename");
  const auto extension = extension_of(name);
  if (!extension) return fail("file has no type");
  progress.set_status(fmt::format("processing: {}", quoted_name(name)));
  if (*extension == "txt" || *extension == "csv") {
    progress.advance(1);
    return read_settings_file(path);
  }
  const PlainPath plain(path);  // the tools cannot take a name with a line break
  auto entries = analyse_media(plain.path(), ascii_lower(lossy_utf8(*extension)), lossy_utf8(name), command_pool, notes);
  progress.advance(1);
  return entries;
}

}  // namespace orvane
