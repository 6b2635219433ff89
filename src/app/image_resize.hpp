#pragma once
// Resizing of 8-bit RGBA images with a 3-lobe Lanczos filter.

#include <cstdint>
#include <vector>

namespace orvane {

// Rows top to bottom, 4 bytes per pixel: R, G, B, A.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// `source` resampled to `width` × `height` with a 3-lobe Lanczos filter, widened when shrinking so
// that it also smooths away detail finer than the new pixel size. Colours are filtered with
// premultiplied alpha, so fully transparent pixels lend no colour to their neighbours.
RgbaImage resize_lanczos3(const RgbaImage& source, int width, int height);

}  // namespace orvane
