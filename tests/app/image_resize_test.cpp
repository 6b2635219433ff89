// The 3-lobe Lanczos resize: exact where the filter must be exact, smoothing where it must smooth.

#include "app/image_resize.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace orvane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Asks `colour` for each pixel, left to right and row by row from the top, the order in which
// pixel_at reads them back.
RgbaImage make_image(int width, int height, const std::function<Pixel(int x, int y)>& colour) {
  RgbaImage image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel pixel = colour(x, y);
      image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    }
  return image;
}

// Four bytes a pixel: in an image 9 wide, x 2 and y 1 start at (1 * 9 + 2) * 4 = 44. The
// coordinates are not checked against the size.
Pixel pixel_at(const RgbaImage& image, int x, int y) {
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(LanczosResizeTest, KeepsAPlainColourExactlyAtAnySize) {
  // The alpha of 200 matters: red 30 weighted by it is 23.5, and rounding that to 24 would come
  // back as 31. The test therefore fails if weighted colours are rounded to bytes midway.
  const Pixel colour = {30, 102, 245, 200};
  struct Case {
    int from_width, from_height, to_width, to_height;
  };
  // Covers shrinking, enlarging by uneven factors, a change of width alone and a single pixel,
  // where every sample lies at a border.
  for (const Case& c : {Case{256, 256, 16, 16}, Case{256, 256, 64, 64}, Case{3, 5, 7, 11}, Case{100, 40, 33, 40},
                        Case{1, 1, 4, 4}}) {
    const RgbaImage resized =
        resize_lanczos3(make_image(c.from_width, c.from_height, [&](int, int) { return colour; }), c.to_width,
                        c.to_height);
    ASSERT_EQ(resized.width, c.to_width);
    ASSERT_EQ(resized.height, c.to_height);
    ASSERT_EQ(resized.pixels.size(), static_cast<std::size_t>(c.to_width * c.to_height * 4));
    for (int y = 0; y < c.to_height; ++y)
      for (int x = 0; x < c.to_width; ++x) ASSERT_EQ(pixel_at(resized, x, y), colour) << c.from_width << "->" << c.to_width;
  }
}

TEST(LanczosResizeTest, TheSameSizeGivesBackTheSameImage) {
  // At the same size the filter weighs a pixel's own centre 1 and its neighbours 0, so the result
  // must match byte for byte. The largest values, 8 * 28 = 224 and 6 * 36 = 216, fit a byte.
  const RgbaImage image = make_image(9, 7, [](int x, int y) {
    return Pixel{static_cast<std::uint8_t>(x * 28), static_cast<std::uint8_t>(y * 36), static_cast<std::uint8_t>((x * y) % 256), 255};
  });
  EXPECT_EQ(resize_lanczos3(image, 9, 7).pixels, image.pixels);
}

TEST(LanczosResizeTest, ShrinkingAveragesDetailFinerThanTheNewPixels) {
  // A one-pixel checkerboard has no detail left at a quarter of its size: plain mid-grey.
  const RgbaImage board = make_image(64, 64, [](int x, int y) {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return Pixel{v, v, v, 255};
  });
  const RgbaImage resized = resize_lanczos3(board, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Pixel p = pixel_at(resized, x, y);
      // Equal parts of 0 and 255 average 127.5, so rounding either way is accepted. Alpha is 255
      // throughout and must stay exact.
      EXPECT_NEAR(p[0], 128, 1) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
}

TEST(LanczosResizeTest, AnEdgeStaysInPlaceAndSymmetric) {
  const RgbaImage edge = make_image(64, 4, [](int x, int) {
    const std::uint8_t v = x < 32 ? 0 : 255;
    return Pixel{v, v, v, 255};
  });
  const RgbaImage resized = resize_lanczos3(edge, 16, 1);
  // Each new pixel spans 4 old ones and the filter reaches 3 new pixels, or 12 old ones. Pixel 0
  // is centred on 2 and reads no further than 14, well short of the edge at 32.
  EXPECT_EQ(pixel_at(resized, 0, 0)[0], 0);
  EXPECT_EQ(pixel_at(resized, 15, 0)[0], 255);
  // The edge falls between new pixels 7 and 8, so pixels at equal distance from it, such as 7 and
  // 8 or 0 and 15, must add up to 255.
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(pixel_at(resized, x, 0)[0] + pixel_at(resized, 15 - x, 0)[0], 255, 1) << x;
  EXPECT_LT(pixel_at(resized, 7, 0)[0], 128);
  EXPECT_GT(pixel_at(resized, 8, 0)[0], 128);
}

TEST(LanczosResizeTest, TransparentPixelsLendNoColour) {
  // Invisible red beside opaque blue: no red may appear in the blend.
  const RgbaImage image = make_image(32, 32, [](int x, int) {
    return x < 16 ? Pixel{255, 0, 0, 0} : Pixel{0, 0, 255, 255};
  });
  const RgbaImage resized = resize_lanczos3(image, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Pixel p = pixel_at(resized, x, y);
      // The colour of a fully transparent pixel cannot be seen, so it is left unchecked.
      if (p[3] > 0) {
        EXPECT_EQ(p[0], 0) << x << "," << y;
      }
    }
  // The filter reaches 12 old pixels from centres at 2 and 30, so neither corner reads across the
  // border at 16 and both must be exact.
  EXPECT_EQ(pixel_at(resized, 0, 0)[3], 0);
  EXPECT_EQ(pixel_at(resized, 7, 7), (Pixel{0, 0, 255, 255}));
}

TEST(LanczosResizeTest, RowsStayTopToBottom) {
  const RgbaImage image = make_image(40, 40, [](int, int y) {
    return y < 20 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
  });
  const RgbaImage resized = resize_lanczos3(image, 10, 10);
  // Rows 0 and 9 are centred on old rows 2 and 38 and read at most 12 rows away, so the border at
  // 20 does not touch them. A flipped image would swap the two colours.
  EXPECT_EQ(pixel_at(resized, 5, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(resized, 5, 9), (Pixel{0, 0, 255, 255}));
}

}  // namespace
}  // namespace orvane
