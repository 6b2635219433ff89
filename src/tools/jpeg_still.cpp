#include "tools/jpeg_still.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {
namespace {

constexpr std::uint32_t kStillBox = 1024;
// ImageMagick (Q16) works on 16-bit channel values: an 8-bit value v is v * 257.
constexpr double kQuantumPerLevel = 257.0;
constexpr double kQuantumMax = 65535.0;
// ImageMagick's grey of sRGB values: Rec. 709 luma on the values as they are, not linearised.
constexpr double kRedWeight = 0.212656;
constexpr double kGreenWeight = 0.715158;
constexpr double kBlueWeight = 0.072186;

struct TurboHandle {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// ImageMagick's ClampToQuantum: the nearest 16-bit value, clamped.
double to_quantum(double value) { return std::clamp(std::floor(value + 0.5), 0.0, kQuantumMax); }

// A 16-bit value written with `-depth 8`: the 8-bit level at or below it.
char to_level(double quantum) { return static_cast<char>(static_cast<std::uint32_t>(quantum) / 257); }

// What one output pixel of a box shrink along one axis takes from the input: each input pixel it
// overlaps, weighted by the share of the output pixel that overlap covers.
struct Tap {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Tap> box_taps(std::uint32_t in, std::uint32_t out) {
  const double span = static_cast<double>(in) / out;
  std::vector<Tap> taps(out);
  for (std::uint32_t i = 0; i < out; ++i) {
    const double start = i * span;
    const double end = std::min(static_cast<double>(in), (i + 1) * span);
    Tap& tap = taps[i];
    tap.first = static_cast<std::uint32_t>(start);
    for (std::uint32_t source = tap.first; source < in && source < end; ++source) {
      const double overlap = std::min(end, source + 1.0) - std::max(start, static_cast<double>(source));
      tap.weights.push_back(overlap / span);
    }
  }
  return taps;
}

// The grey level of one pixel from its 16-bit channel values, as `-colorspace Gray -depth 8` makes it.
char grey_level(const double* pixel, int channels) {
  if (channels == 1) return to_level(pixel[0]);
  return to_level(to_quantum(kRedWeight * pixel[0] + kGreenWeight * pixel[1] + kBlueWeight * pixel[2]));
}

// The decoded pixels (`channels` of 8 bits each, row by row) box-shrunk to `fit` as ImageMagick's
// `-scale` averages them, in 16-bit values rounded once at the end, then made grey. Each source
// row is shrunk across once; a row two output rows share is kept for the second.
std::string shrink_to_grey(const std::vector<std::uint8_t>& pixels, Size decoded, Size fit, int channels) {
  const auto [in_w, in_h] = decoded;
  const auto [out_w, out_h] = fit;
  const auto columns = box_taps(in_w, out_w);
  const auto rows = box_taps(in_h, out_h);
  const std::size_t row_size = std::size_t{out_w} * channels;
  std::vector<double> across(row_size);
  std::size_t across_row = in_h;  // none yet
  const auto shrink_across = [&](std::size_t y) {
    const std::uint8_t* row = pixels.data() + y * in_w * channels;
    for (std::uint32_t x = 0; x < out_w; ++x)
      for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < columns[x].weights.size(); ++k)
          sum += columns[x].weights[k] * row[(columns[x].first + k) * channels + c];
        across[std::size_t{x} * channels + c] = sum * kQuantumPerLevel;
      }
    across_row = y;
  };

  std::string grey(std::size_t{out_w} * out_h, '\0');
  std::vector<double> sum(row_size);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    std::ranges::fill(sum, 0.0);
    for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
      if (across_row != rows[y].first + k) shrink_across(rows[y].first + k);
      for (std::size_t i = 0; i < row_size; ++i) sum[i] += rows[y].weights[k] * across[i];
    }
    for (std::size_t i = 0; i < row_size; ++i) sum[i] = to_quantum(sum[i]);
    for (std::uint32_t x = 0; x < out_w; ++x)
      grey[std::size_t{y} * out_w + x] = grey_level(sum.data() + std::size_t{x} * channels, channels);
  }
  return grey;
}

// The grey picture of decoded pixels that need no shrinking.
std::string to_grey(const std::vector<std::uint8_t>& pixels, int channels) {
  std::string grey(pixels.size() / channels, '\0');
  double pixel[3];
  for (std::size_t i = 0; i < grey.size(); ++i) {
    for (int c = 0; c < channels; ++c) pixel[c] = pixels[i * channels + c] * kQuantumPerLevel;
    grey[i] = grey_level(pixel, channels);
  }
  return grey;
}

// The smallest DCT scaling whose picture still covers `fit`, so that the box shrink after it has
// every pixel it would have had from the full-size picture's area.
tjscalingfactor covering_scale(Size size, Size fit) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    const bool covers = static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size.first), f)) >= fit.first &&
                        static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size.second), f)) >= fit.second;
    if (covers && f.num * best.denom < best.num * f.denom) best = f;
  }
  return best;
}

}  // namespace

bool looks_like_jpeg(std::string_view head) { return head.starts_with("\xFF\xD8\xFF"); }

Size fit_in_still_box(Size size) { return fit_in_box(size, kStillBox); }

Size fit_in_box(Size size, std::uint32_t box) {
  const auto [width, height] = size;
  if (width <= box && height <= box) return size;
  const double factor = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  const auto scaled = [&](std::uint32_t length) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(factor * length + 0.5)));
  };
  return {scaled(width), scaled(height)};
}

std::optional<DecodedJpeg> decode_jpeg_for_box(std::string_view jpeg, std::uint32_t box) {
  if (!looks_like_jpeg(jpeg)) return std::nullopt;
  const std::unique_ptr<void, TurboHandle> handle(tjInitDecompress());
  if (!handle) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, jpeg.size(), &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0)
    return std::nullopt;
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return std::nullopt;
  const int channels = colorspace == TJCS_GRAY ? 1 : 3;

  const Size size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  const Size fit = fit_in_box(size, box);
  const tjscalingfactor scale = covering_scale(size, fit);
  const Size decoded{static_cast<std::uint32_t>(TJSCALED(width, scale)),
                     static_cast<std::uint32_t>(TJSCALED(height, scale))};
  std::vector<std::uint8_t> pixels(std::size_t{decoded.first} * decoded.second * channels);
  if (tjDecompress2(handle.get(), bytes, jpeg.size(), pixels.data(), static_cast<int>(decoded.first), 0,
                    static_cast<int>(decoded.second), channels == 1 ? TJPF_GRAY : TJPF_RGB,
                    TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING)
    return std::nullopt;
  return DecodedJpeg{std::move(pixels), decoded, fit, channels};
}

std::optional<GreyImage> decode_jpeg_still(std::string_view jpeg) {
  auto still = decode_jpeg_for_box(jpeg, kStillBox);
  if (!still) return std::nullopt;
  const auto& [pixels, decoded, fit, channels] = *still;
  return GreyImage{decoded == fit ? to_grey(pixels, channels) : shrink_to_grey(pixels, decoded, fit, channels),
                   fit.first, fit.second};
}

}  // namespace orvane
