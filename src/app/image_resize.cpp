/*
 * Resamples an image in two one-dimensional passes. resize_lanczos3 turns the bytes into
 * premultiplied floats, runs filter_pass along the rows and then the columns with weights from
 * filter_taps, and converts back to bytes. Values stay unrounded and unclamped floats until that
 * last step. Sizes must be positive, and the source must hold width × height × 4 bytes.
 */
#include "app/image_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace orvane {
namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  // The formula below would be 0/0 here; its limit is 1.
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  // Negative between the first and second zero: at 1.5 it gives about -0.135. Filtered values can
  // therefore leave 0 to 255, and unpremultiplied clamps them.
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source pixels one output pixel is made of, with their normalised weights.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> filter_taps(int source_size, int target_size) {
  const double scale = static_cast<double>(source_size) / target_size;
  // Halving 8 pixels to 4 gives a stretch of 2 and a reach of 6: output pixel 0 has its centre at
  // 1.0 and takes source pixels 0 to 7. Enlarging keeps the stretch at 1 and the reach at 3.
  const double stretch = std::max(scale, 1.0);
  const double reach = kLobes * stretch;
  std::vector<Taps> all(static_cast<std::size_t>(target_size));
  for (int i = 0; i < target_size; ++i) {
    // Pixel centres sit at half-integer positions in both images.
    const double centre = (i + 0.5) * scale;
    const int first = std::max(0, static_cast<int>(std::floor(centre - reach)));
    const int last = std::min(source_size - 1, static_cast<int>(std::ceil(centre + reach)));
    Taps& taps = all[static_cast<std::size_t>(i)];
    taps.first = first;
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double weight = lanczos3((j + 0.5 - centre) / stretch);
      taps.weights.push_back(static_cast<float>(weight));
      sum += weight;
    }
    // Weights that add up to 1 keep a flat colour flat, also at the borders, where part of the
    // filter is cut off.
    for (float& weight : taps.weights) weight = static_cast<float>(weight / sum);
  }
  return all;
}

std::vector<float> premultiplied(const RgbaImage& image) {
  std::vector<float> out(image.pixels.size());
  for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
    // Red 200 at alpha 51 becomes 40; unpremultiplied turns it back with 40 × 255 / 51 = 200.
    const float alpha = image.pixels[p + 3] / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) out[p + c] = image.pixels[p + c] * alpha;
    out[p + 3] = image.pixels[p + 3];
  }
  return out;
}

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

RgbaImage unpremultiplied(const std::vector<float>& pixels, int width, int height) {
  RgbaImage out{width, height, std::vector<std::uint8_t>(pixels.size())};
  for (std::size_t p = 0; p < pixels.size(); p += 4) {
    const float alpha = std::clamp(pixels[p + 3], 0.0f, 255.0f);
    // Zero alpha leaves no colour to recover and would divide by zero, so the pixel becomes black.
    for (std::size_t c = 0; c < 3; ++c) out.pixels[p + c] = alpha > 0.0f ? to_byte(pixels[p + c] * 255.0f / alpha) : 0;
    out.pixels[p + 3] = to_byte(alpha);
  }
  return out;
}

// How one pass walks an image: pixels of one run lie `step` pixels apart, the starts of consecutive
// runs `line` pixels apart (rows: 1 and the width; columns: the width and 1).
struct Walk {
  std::size_t step;
  std::size_t line;
};

// Filters `lines` runs of `in` into runs of taps.size() pixels of `out`.
void filter_pass(const std::vector<float>& in, Walk in_walk, std::vector<float>& out, Walk out_walk, int lines,
                 const std::vector<Taps>& taps) {
  for (int line = 0; line < lines; ++line) {
    const float* in_line = in.data() + static_cast<std::size_t>(line) * in_walk.line * 4;
    float* out_line = out.data() + static_cast<std::size_t>(line) * out_walk.line * 4;
    for (std::size_t i = 0; i < taps.size(); ++i) {
      float sum[4] = {0, 0, 0, 0};
      // Starts at the first tap and moves on by the walk's step, so the same loop serves rows and
      // columns; the 4 turns pixels into floats.
      const float* pixel = in_line + static_cast<std::size_t>(taps[i].first) * in_walk.step * 4;
      for (const float weight : taps[i].weights) {
        for (std::size_t c = 0; c < 4; ++c) sum[c] += weight * pixel[c];
        pixel += in_walk.step * 4;
      }
      float* target = out_line + i * out_walk.step * 4;
      for (std::size_t c = 0; c < 4; ++c) target[c] = sum[c];
    }
  }
}

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& source, int width, int height) {
  const std::size_t source_width = static_cast<std::size_t>(source.width);
  const std::size_t target_width = static_cast<std::size_t>(width);
  const std::vector<float> pixels = premultiplied(source);
  // Rows first: every later pass then works on the narrower image.
  std::vector<float> rows(target_width * static_cast<std::size_t>(source.height) * 4);
  filter_pass(pixels, {1, source_width}, rows, {1, target_width}, source.height, filter_taps(source.width, width));
  std::vector<float> columns(target_width * static_cast<std::size_t>(height) * 4);
  // Both images are target_width wide by now, so the two walks are equal, and there is one run per
  // output column.
  filter_pass(rows, {target_width, 1}, columns, {target_width, 1}, width, filter_taps(source.height, height));
  return unpremultiplied(columns, width, height);
}

}  // namespace orvane
