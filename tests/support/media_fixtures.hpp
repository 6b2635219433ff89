#pragma once
// Pictures with real QR codes for the analysis tests and benchmarks: codes come from qrencode,
// pictures are painted here or composed by ImageMagick, videos are encoded by FFmpeg.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/subprocess.hpp"
#include "tools/command_pool.hpp"

namespace orvane::testing {

// Runs a tool that must succeed for the fixture to exist; its output.
inline std::string run_tool(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input = {}) {
  auto result = platform::run_capture(program, args, input);
  if (!result) throw std::runtime_error(program + ": " + result.error().detailed_text());
  if (!result->status.success())
    throw std::runtime_error(program + " failed (" + result->status.describe() + "): " + result->err);
  return std::move(result->out);
}

// Where an imported working copy says it came from (its XMP-custom:OriginalFilePath); empty for
// a file without the tag.
inline std::string original_location_tag(const std::filesystem::path& file) {
  std::string said = run_tool("exiftool", {"-s3", "-XMP-custom:OriginalFilePath", file.string()});
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said;
}

// A JPEG's bytes without its XMP segments: a tagged working copy as its card file held it (the
// tag of the original location goes into a segment of its own). Other bytes come back as they are.
inline std::string without_xmp_segments(std::string bytes) {
  constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  if (!bytes.starts_with("\xFF\xD8")) return bytes;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && byte(at) == 0xFF && byte(at + 1) != 0xDA && byte(at + 1) != 0xD9) {
    const std::size_t length = 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
    if (byte(at + 1) == 0xE1 && std::string_view(bytes).substr(at + 4).starts_with(kXmpSignature))
      bytes.erase(at, length);
    else
      at += length;
  }
  return bytes;
}

// The modules of the QR code for `text`, row by row, true for dark; no quiet zone.
inline std::vector<std::vector<bool>> qr_modules(const std::string& text) {
  // The text goes through standard input, so no payload can be taken for an option.
  const std::string art = run_tool("qrencode", {"-8", "-t", "ASCII", "-m", "0"}, text);
  std::vector<std::vector<bool>> rows;
  std::size_t start = 0;
  while (start < art.size()) {
    std::size_t end = art.find('\n', start);
    if (end == std::string::npos) end = art.size();
    std::vector<bool> row;
    for (std::size_t i = start; i + 1 < end; i += 2) row.push_back(art[i] == '#');  // two characters per module
    if (!row.empty()) rows.push_back(std::move(row));
    start = end + 1;
  }
  return rows;
}

// An 8-bit grey picture, row by row.
struct GreyPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  static GreyPicture blank(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 255) {
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, grey)};
  }

  // Paints the code for `text` with its light quiet zone of four modules, the zone's top left
  // corner at (x, y).
  void draw_qr(const std::string& text, std::uint32_t x, std::uint32_t y, std::uint32_t module_px) {
    const auto modules = qr_modules(text);
    const std::size_t quiet = 4;
    const std::size_t span = modules.size() + 2 * quiet;
    for (std::size_t row = 0; row < span; ++row)
      for (std::size_t column = 0; column < span; ++column) {
        const bool dark = row >= quiet && column >= quiet && row - quiet < modules.size() &&
                          column - quiet < modules.size() && modules[row - quiet][column - quiet];
        for (std::uint32_t dy = 0; dy < module_px; ++dy)
          for (std::uint32_t dx = 0; dx < module_px; ++dx) {
            const std::size_t px = x + column * module_px + dx;
            const std::size_t py = y + row * module_px + dy;
            if (px < width && py < height) pixels[py * width + px] = dark ? 0 : 255;
          }
      }
  }
};

// A PNG of the code for `text`, `module_px` pixels per module with the standard quiet zone.
inline void write_qr_png(const std::filesystem::path& file, const std::string& text, int module_px) {
  run_tool("qrencode", {"-8", "-s", std::to_string(module_px), "-o", file.string()}, text);
}

// A PNG of `picture`, written by ImageMagick from its raw grey pixels.
inline void write_grey_png(const std::filesystem::path& file, const GreyPicture& picture) {
  const std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
  run_tool(magick_program(), {"-size", size, "-depth", "8", "gray:-", file.string()},
           std::string_view(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size()));
}

// A code to place on a picture: its text, its top left corner and its module size in pixels.
struct PlacedCode {
  std::string text;
  int x = 0;
  int y = 0;
  int module_px = 4;
};

// A picture of `size` ("WxH", white unless `background` names another ImageMagick canvas) with
// the codes composed onto it by ImageMagick; the file's extension picks the format, `options`
// (ImageMagick's, as "-interlace", "JPEG") how it is written.
inline void write_code_picture(const std::filesystem::path& file, const std::string& size,
                               const std::vector<PlacedCode>& codes, const std::vector<std::string>& options = {},
                               const std::string& background = "xc:white") {
  std::vector<std::string> args = {"-size", size, background};
  std::vector<std::filesystem::path> pngs;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    pngs.push_back(file.parent_path() / (file.filename().string() + "." + std::to_string(i) + ".png"));
    write_qr_png(pngs.back(), codes[i].text, codes[i].module_px);
    args.insert(args.end(), {pngs.back().string(), "-geometry",
                             "+" + std::to_string(codes[i].x) + "+" + std::to_string(codes[i].y), "-composite"});
  }
  args.insert(args.end(), {"-quality", "95"});
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file.string());
  run_tool(magick_program(), args);
  for (const auto& png : pngs) std::filesystem::remove(png);
}

// Two photos of camera "Acme X1", CODE_1.JPG and CODE_2.JPG, taken at 10:00:00 and 10:01:00 UTC on
// 2024-03-05 and showing device 2's clock at those instants: enough for a shoot's clocks to be solved.
inline constexpr std::uint64_t kCodePhotosStart = 1709632800000;  // 05-03-2024 10:00:00 UTC

inline void write_clock_code_photos(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::uint64_t shown_ms;
    const char* taken;
  } codes[] = {{"CODE_1.JPG", kCodePhotosStart, "2024:03:05 10:00:00"},
               {"CODE_2.JPG", kCodePhotosStart + 60000, "2024:03:05 10:01:00"}};
  for (const auto& code : codes) {
    write_code_picture(folder / code.name, "360x240", {{std::to_string(code.shown_ms) + "-2", 20, 20, 4}});
    run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1",
                          std::string("-DateTimeOriginal=") + code.taken, (folder / code.name).string()});
  }
}

// A white video of `seconds` at 10 frames per second that shows, from `codes_from` seconds on,
// one code of `codes` per frame (so each code is visible for exactly 100 ms), then white again.
inline void write_code_video(const std::filesystem::path& file, const std::vector<std::string>& codes,
                             double codes_from, double seconds, const std::string& size = "320x180") {
  const std::filesystem::path frames = file.parent_path() / (file.filename().string() + ".codes");
  std::filesystem::create_directories(frames);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.png", i);
    write_qr_png(frames / name, codes[i], 3);
  }
  char start[32];
  std::snprintf(start, sizeof start, "%.3f", codes_from);
  run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "color=c=white:s=" + size + ":r=10:d=" + std::to_string(seconds), "-framerate", "10", "-i",
                      (frames / "%04d.png").string(), "-filter_complex",
                      std::string("[1:v]setpts=PTS-STARTPTS+") + start +
                          "/TB[q];[0:v][q]overlay=(W-w)/2:(H-h)/2:eof_action=pass,format=yuv420p",
                      "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", file.string()});
  std::filesystem::remove_all(frames);
}

// An FFmpeg filter graph of the set's sound from `start_s` for `length_s` seconds, as one
// microphone heard it: loud and quiet stretches of pink noise that every microphone shares, with
// a little noise of its own (`own_seed`). A device whose clock runs `rate` times fast takes more
// samples a second than it says, so its file plays the sound slower. The shared sound lasts
// `shoot_s` seconds from its start.
inline std::string set_sound_filter(double start_s, double length_s, int own_seed, double rate = 1.0,
                                    double shoot_s = 500.0) {
  std::string sound = fmt::format(
      "anoisesrc=seed=11:r=48000:c=pink:a=0.5:d={3},"
      "volume='0.15+0.85*gt(sin(2*PI*t*0.37)*sin(2*PI*t*0.11+1),0.2)':eval=frame,"
      "atrim=start={0}:duration={1},asetpts=PTS-STARTPTS[set];"
      "anoisesrc=seed={2}:r=48000:a=0.05:d={1}[own];[set][own]amix=inputs=2:normalize=0",
      start_s, length_s, own_seed, shoot_s);
  if (rate != 1.0) sound += fmt::format(",aresample={},asetrate=48000", std::llround(48000 * rate));
  return sound;
}

}  // namespace orvane::testing
