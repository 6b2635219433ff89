/*
 * Supplies the window's fixed settings and turns the embedded PNG into icons. The bytes go through
 * decode_icon() to RGBA pixels, which window_icons() resizes to each icon size.
 */
#include "app/window_conf.hpp"

#include <cstddef>
#include <memory>

#include <stb_image.h>

#include "base/error.hpp"

namespace orvane {

// The bytes of assets/icon.png, embedded by the build.
extern const unsigned char kIconPng[];
extern const std::size_t kIconPng_size;

WindowConf window_conf() {
  WindowConf conf;
  conf.title = "Orvane File Sorter";
  conf.width = 1000;
  conf.height = 600;
  conf.high_dpi = true;
  conf.fullscreen = false;
  conf.sample_count = 4;
  conf.resizable = true;
  return conf;
}

std::span<const std::uint8_t> embedded_icon_png() { return std::span<const std::uint8_t>(kIconPng, kIconPng_size); }

RgbaImage decode_icon() { return decode_icon(embedded_icon_png()); }

RgbaImage decode_icon(std::span<const std::uint8_t> encoded) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The smart pointer returns stb's buffer on both ways out, including when fatal() throws. The
  // last argument asks for four channels, so the pixels are RGBA whatever `channels` reports.
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
      stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height, &channels, 4),
      &stbi_image_free);
  if (!decoded) fatal("Failed to decode icon");
  RgbaImage image{width, height, {}};
  // Casting the width first makes the whole product std::size_t rather than int.
  image.pixels.assign(decoded.get(), decoded.get() + static_cast<std::size_t>(width) * height * 4);
  return image;
}

std::vector<std::uint8_t> resize_icon(const RgbaImage& image, int size) {
  return resize_lanczos3(image, size, size).pixels;
}

std::vector<IconImage> window_icons(const RgbaImage& image) {
  std::vector<IconImage> icons;
  // Each size is made from the full image, so no icon inherits the loss of a smaller one.
  for (const int size : {16, 32, 64}) icons.push_back(IconImage{size, resize_icon(image, size)});
  return icons;
}

}  // namespace orvane
