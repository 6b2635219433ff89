#pragma once
// Pictures with real QR codes for the analysis tests and benchmarks: codes come from qrencode,
// pictures are painted here or composed by ImageMagick, videos are encoded by FFmpeg.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/subprocess.hpp"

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

// ImageMagick's command as this machine has it.
inline std::string magick_program() { return platform::find_program("magick") ? "magick" : "convert"; }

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

  // Paints the code for `text` with its top left corner at (x, y). Leave a light margin of four
  // modules around it for a decoder to find it.
  void draw_qr(const std::string& text, std::uint32_t x, std::uint32_t y, std::uint32_t module_px) {
    const auto modules = qr_modules(text);
    for (std::size_t row = 0; row < modules.size(); ++row)
      for (std::size_t column = 0; column < modules[row].size(); ++column)
        for (std::uint32_t dy = 0; dy < module_px; ++dy)
          for (std::uint32_t dx = 0; dx < module_px; ++dx) {
            const std::size_t px = x + column * module_px + dx;
            const std::size_t py = y + row * module_px + dy;
            if (px < width && py < height) pixels[py * width + px] = modules[row][column] ? 0 : 255;
          }
  }
};

// A PNG of the code for `text`, `module_px` pixels per module with the standard quiet zone.
inline void write_qr_png(const std::filesystem::path& file, const std::string& text, int module_px) {
  run_tool("qrencode", {"-8", "-s", std::to_string(module_px), "-o", file.string()}, text);
}

}  // namespace orvane::testing
