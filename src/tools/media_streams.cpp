/*
 * Runs FFprobe on a file and turns its JSON listing into a MediaStreams. One pass over the
 * streams, in listed order, keeps the first timecode and the first usable video rate, and adds one
 * sound entry per audio stream. The container's tags are read after that pass, so its timecode
 * only fills a gap the streams left.
 */
#include "tools/media_streams.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"
#include "platform/subprocess.hpp"
#include "tools/media_tools.hpp"

namespace orvane {
namespace {

// "30000/1001" as a number; nothing for "0/0" and any other text.
std::optional<double> ratio(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto numerator = parse_decimal<std::uint64_t>(std::string_view(text).substr(0, slash));
  const auto denominator = parse_decimal<std::uint64_t>(std::string_view(text).substr(slash + 1));
  // "30000/1001" gives about 29.97. "0/0" has two valid numbers, so the zero check is what turns
  // it away, before the division.
  if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return std::nullopt;
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

// The text of the tag of a stream or the format named `name`, whatever its case: Matroska keeps
// the timecode as "TIMECODE".
std::optional<std::string> tag_text(const nlohmann::json& holder, std::string_view name) {
  const auto tags = holder.find("tags");
  if (tags == holder.end() || !tags->is_object()) return std::nullopt;
  // Only the key is lowered, so `name` must be passed in lower case to match at all.
  for (const auto& [key, value] : tags->items())
    if (ascii_lower(key) == name && value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// FFprobe writes `channels` as a JSON number but `sample_rate` as a string such as "48000", so
// both forms are taken. An absent or unreadable value gives 0.
int whole(const nlohmann::json& holder, const char* name) {
  const auto value = holder.find(name);
  if (value == holder.end()) return 0;
  if (value->is_number_integer()) return value->get<int>();
  if (value->is_string()) return parse_decimal<int>(value->get_ref<const std::string&>()).value_or(0);
  return 0;
}

}  // namespace

std::string ffprobe_program() {
  const std::filesystem::path ffmpeg = ffmpeg_program();
  // A bare "ffmpeg" has no parent folder; FFprobe is then run by its bare name too.
  if (ffmpeg.has_parent_path())
    if (auto program = platform::find_program((ffmpeg.parent_path() / "ffprobe").native())) return program->native();
  return "ffprobe";
}

Result<MediaStreams> probe_media_streams(const std::filesystem::path& file) {
  auto listed = platform::run_capture(
      ffprobe_program(),
      {"-v", "error", "-show_entries",
       "stream=codec_type,channels,sample_rate,r_frame_rate:stream_tags=timecode:format_tags=timecode,time_reference", "-of", "json",
       tool_path_argument(file)});
  if (!listed) return fail(listed.error());
  if (!listed->status.success())
    return fail(fmt::format("FFprobe cannot read {}: {}", file_name_text(file),
                            lossy_utf8(trim_ascii_white_space(listed->err.substr(0, listed->err.find('\n'))))));
  // With exceptions off, a syntax error yields a discarded value, which is no object either, so
  // the one check below covers both cases.
  const auto json = nlohmann::json::parse(listed->out, nullptr, false);
  if (!json.is_object()) return fail(fmt::format("FFprobe's listing of {} is not JSON", file_name_text(file)));
  MediaStreams streams;
  for (const nlohmann::json& stream : json.value("streams", nlohmann::json::array())) {
    if (!stream.is_object()) continue;
    const std::string type = stream.value("codec_type", "");
    if (!streams.start_timecode) streams.start_timecode = tag_text(stream, "timecode");
    // A rate of "0/0" leaves the field empty, so a later video stream can still fill it.
    if (type == "video" && !streams.video_frames_per_second) streams.video_frames_per_second = ratio(stream.value("r_frame_rate", nlohmann::json()));
    // Added even when both numbers are 0: skipping a stream would shift the index of those after
    // it.
    if (type == "audio") streams.sound.push_back({whole(stream, "channels"), whole(stream, "sample_rate")});
  }
  if (json.contains("format")) {
    if (!streams.start_timecode) streams.start_timecode = tag_text(json["format"], "timecode");
    // A broadcast WAV's bext time reference, which FFmpeg lists among the format's tags.
    if (const auto reference = tag_text(json["format"], "time_reference"))
      streams.time_reference = parse_decimal<std::uint64_t>(*reference);
  }
  return streams;
}

}  // namespace orvane
