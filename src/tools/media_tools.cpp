#include "tools/media_tools.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "base/text.hpp"
#include "core/project_dirs.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"
#include "platform/subprocess.hpp"
#include "tools/command_pool.hpp"
#include "tools/jpeg_still.hpp"

namespace orvane {
namespace {

// Before its frame size is known, FFmpeg has written at most its header and the first frame; more
// output than this without a size means a log this program cannot read.
constexpr std::size_t kMaxUnsizedOutput = 64 * 1024 * 1024;

void add_format_names(std::string_view listing, FormatSet& names) {
  const std::string text = lossy_utf8(listing);
  for (const std::string_view line : split_lines(text)) {
    const auto pieces = split_ascii_white_space(line);
    if (pieces.size() < 2) continue;
    const std::string_view flags = pieces[0];
    if (flags.find_first_of("DE") == std::string_view::npos || pieces[1] == "=") continue;  // legend lines
    std::string_view list = pieces[1];
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(',', start), list.size());
      if (end > start) names.emplace(list.substr(start, end - start));
      start = end + 1;
    }
  }
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "1080x608": decimal digits on both sides of one "x".
std::optional<Size> parse_size_piece(std::string_view piece) {
  const std::size_t x = piece.find('x');
  if (x == std::string_view::npos || !is_digits(piece.substr(0, x)) || !is_digits(piece.substr(x + 1)))
    return std::nullopt;
  const auto width = parse_decimal<std::uint32_t>(piece.substr(0, x));
  const auto height = parse_decimal<std::uint32_t>(piece.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

// A log line without the "[info] " that `-loglevel level+…` puts in front.
std::string_view without_level(std::string_view line) {
  if (line.starts_with('[')) {
    if (const std::size_t end = line.find("] "); end != std::string_view::npos) line.remove_prefix(end + 2);
  }
  return line;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Waits until FFmpeg's log announces the frame size; output that arrives meanwhile is kept in
// `early_output`. Nothing when the log ends (or grows absurd) without one.
Result<std::optional<Size>> await_frame_size(platform::Subprocess& ffmpeg, std::string& early_output) {
  std::string log;
  for (;;) {
    if (auto size = parse_output_frame_size(log)) return size;
    if (early_output.size() > kMaxUnsizedOutput) return std::optional<Size>();
    auto more = ffmpeg.read_output(early_output, log);
    if (!more) return fail(more.error());
    if (!*more) return std::optional<Size>();
  }
}

// The still decoded here when its bytes are a JPEG the decoder takes; nothing otherwise.
std::optional<GreyImage> decode_here(const std::filesystem::path& image) {
  std::string head(3, '\0');
  std::ifstream in(image, std::ios::binary);
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || !looks_like_jpeg(head)) return std::nullopt;
  const auto jpeg = read_file_bytes(image);
  if (!jpeg) return std::nullopt;
  return decode_jpeg_still(*jpeg);
}

}  // namespace

std::string ffmpeg_program() {
  std::vector<std::filesystem::path> folders;
  if (auto executable = platform::current_executable()) folders.push_back(executable->parent_path());
  if (auto dirs = get_project_dir()) folders.push_back(dirs->cache_dir);
  for (const auto& folder : folders)
    if (auto program = platform::find_program((folder / "ffmpeg").native())) return program->native();
  return "ffmpeg";
}

FormatSet parse_ffmpeg_formats(std::string_view out, std::string_view err) {
  FormatSet names;
  add_format_names(out, names);
  add_format_names(err, names);
  return names;
}

const Result<FormatSet>& ffmpeg_formats() {
  // A static local is built exactly once even when several workers ask at the same moment.
  static const Result<FormatSet> formats = []() -> Result<FormatSet> {
    auto listing = platform::run_capture(ffmpeg_program(), {"-hide_banner", "-formats"});
    if (!listing) return fail(listing.error());
    return parse_ffmpeg_formats(listing->out, listing->err);
  }();
  return formats;
}

std::string tool_path_argument(const std::filesystem::path& path) {
  if (path.is_absolute()) return path.native();
  return "./" + path.native();
}

std::optional<Size> parse_output_frame_size(std::string_view log) {
  // Only complete lines count: the last one may still be growing.
  log = log.substr(0, log.rfind('\n') + 1);
  bool in_output = false;
  for (const std::string_view raw_line : split_lines(log)) {
    const std::string_view line = without_level(raw_line);
    if (line.starts_with("Output #0,")) in_output = true;
    if (!in_output || !line.starts_with("  Stream #0:")) continue;
    const std::size_t video = line.find(": Video: rawvideo");
    if (video == std::string_view::npos) continue;
    for (std::string_view piece : split_ascii_white_space(line.substr(video))) {
      if (piece.ends_with(',')) piece.remove_suffix(1);
      if (auto size = parse_size_piece(piece)) return size;
    }
  }
  return std::nullopt;
}

Status stream_video_frames(const std::filesystem::path& video, const FrameSink& on_frame) {
  if (!is_valid_utf8(video.native())) return fail("path contained non utf8 chars");
  // FFmpeg echoes the path into the log this function reads the frame size from.
  if (has_line_break(video.native())) return fail("path contains a line break");
  auto ffmpeg = platform::Subprocess::spawn(
      ffmpeg_program(), {"-loglevel", "level+info", "-i", tool_path_argument(video), "-t", "45", "-vf",
                         "fps=10,scale=1080:-1", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  if (!ffmpeg) return fail(ffmpeg.error());

  std::string early_output;
  auto size = await_frame_size(*ffmpeg, early_output);
  if (!size) return fail(size.error());
  if (*size && (*size)->first > 0 && (*size)->second > 0) {
    const auto [width, height] = **size;
    std::vector<std::uint8_t> frame(std::size_t{width} * height);
    for (std::uint64_t index = 0;; ++index) {
      // Output that came with the log belongs to the first frames.
      const std::size_t carried = std::min(early_output.size(), frame.size());
      std::copy_n(early_output.begin(), carried, frame.begin());
      early_output.erase(0, carried);
      auto rest = std::span(reinterpret_cast<char*>(frame.data()) + carried, frame.size() - carried);
      auto got = ffmpeg->read_stdout_exact(rest);
      if (!got) return fail(got.error());
      if (*got < rest.size()) break;  // a frame cut short at the end of the stream is no frame
      on_frame(frame, width, height, index);
    }
  }
  // The exit status says nothing the frames have not: a damaged video simply yields fewer.
  if (auto status = ffmpeg->wait(); !status) return fail(status.error());
  return {};
}

std::optional<Size> parse_magick_size(std::string_view description, std::string_view path_argument) {
  // The description starts with the path as given; a name like "Shot 1920x1080.png" must not be
  // taken for the size.
  const std::string echoed = std::string(path_argument) + ' ';
  if (const std::size_t at = description.find(echoed); at != std::string_view::npos)
    description.remove_prefix(at + echoed.size());
  const std::string text = lossy_utf8(description);
  for (const std::string_view piece : split_ascii_white_space(text)) {
    if (piece.find('x') == std::string_view::npos || piece.find_first_not_of("x0123456789") != std::string_view::npos)
      continue;
    // "1024x683" qualifies, "1024x683+0+0" does not; the first qualifying piece decides.
    std::vector<std::uint32_t> numbers;
    for (std::size_t start = 0; start <= piece.size();) {
      const std::size_t end = std::min(piece.find('x', start), piece.size());
      if (auto number = parse_decimal<std::uint32_t>(piece.substr(start, end - start))) numbers.push_back(*number);
      start = end + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return Size{numbers[0], numbers[1]};
  }
  return std::nullopt;
}

// How ImageMagick is told to read a still from its standard input: as the format its extension
// names where that is a plain word, else by what its first bytes say.
std::string standard_input_argument(const std::filesystem::path& image) {
  const std::string extension = image.extension().native();
  const bool plain = extension.size() > 1 && std::ranges::all_of(extension.substr(1), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return plain ? extension.substr(1) + ":-" : "-";
}

Result<std::optional<GreyImage>> read_grey_still(platform::Command magick, const std::filesystem::path& image) {
  if (!is_valid_utf8(image.native())) return fail("path contained non utf8 chars");
  // The still goes in through standard input, never by its name: ImageMagick reads a name as a
  // format prefix ("png:x"), a list ("@x") or a frame selection ("x.png[1x1]"), whatever its path.
  auto bytes = read_file_bytes(image);
  if (!bytes || bytes->empty()) return std::optional<GreyImage>();
  const std::string argument = standard_input_argument(image);
  magick.arg("-quiet").arg(argument);
  for (const char* option : {"-scale", "1024x1024>", "-colorspace", "Gray", "-depth", "8", "-write", "info:fd:2",
                             "gray:-"})
    magick.arg(option);
  auto rendered = magick.output(*bytes);
  if (!rendered) return fail(rendered.error());
  const auto size = parse_magick_size(rendered->err, argument);
  if (!size) return std::optional<GreyImage>();
  return GreyImage{std::move(rendered->out), size->first, size->second};
}

Result<std::optional<GreyImage>> render_grey_still(const std::filesystem::path& image) {
  // Names ImageMagick could not take are refused here too, so that both ways agree on every file.
  if (!is_valid_utf8(image.native())) return fail("path contained non utf8 chars");
  if (auto decoded = decode_here(image)) return decoded;
  return read_grey_still(get_magick_command(), image);
}

}  // namespace orvane
