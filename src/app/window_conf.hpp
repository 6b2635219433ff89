#pragma once
// The application window's configuration, handed to the window shell before the window opens,
// and the window icons made from the image embedded in the program.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/image_resize.hpp"

namespace orvane {

struct WindowConf {
  std::string title;
  int width = 0;  // logical points
  int height = 0;
  bool high_dpi = false;
  bool fullscreen = false;
  int sample_count = 0;
  bool resizable = false;
};

WindowConf window_conf();

// A square icon: size × size pixels, rows top to bottom, 4 bytes per pixel R, G, B, A.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

// The image embedded in the program (assets/icon.png), decoded.
// The icon image embedded in the program, PNG-encoded.
std::span<const std::uint8_t> embedded_icon_png();

RgbaImage decode_icon();

// `encoded` (PNG, or another format recognised from its bytes) decoded to 8-bit RGBA. An image that
// cannot be decoded is fatal ("Failed to decode icon").
RgbaImage decode_icon(std::span<const std::uint8_t> encoded);

// `image` resized to size × size with a 3-lobe Lanczos filter.
std::vector<std::uint8_t> resize_icon(const RgbaImage& image, int size);

// The window's icons, 16, 32 and 64 pixels wide. Decoding and resizing take longer than anything
// else before the window opens, so the icons are kept apart from the configuration and can be
// made while the window opens.
std::vector<IconImage> window_icons(const RgbaImage& image);

}  // namespace orvane
