#pragma once
// The application window's configuration, handed to the window shell before the window opens,
// and the window icons made from the image embedded in the program.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// A square icon: size × size pixels, rows top to bottom, 4 bytes per pixel R, G, B, A.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowConf {
  std::string title;
  int width = 0;  // logical points
  int height = 0;
  bool high_dpi = false;
  bool fullscreen = false;
  int sample_count = 0;
  bool resizable = false;
  std::vector<IconImage> icons;
};

WindowConf window_conf();

// The embedded icon image resized to size × size.
std::vector<std::uint8_t> resize_icon(int size);

// `encoded` (PNG or another format recognised from its bytes) decoded and resized to size × size
// with a 3-lobe Lanczos filter, as 8-bit RGBA. An image that cannot be decoded is fatal
// ("Failed to decode icon").
std::vector<std::uint8_t> resize_icon_image(std::span<const std::uint8_t> encoded, int size);

}  // namespace orvane
