// The window configuration and the icons made from the embedded image.

#include "app/window_conf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WindowConfTest, DescribesTheApplicationWindow) {
  const WindowConf conf = window_conf();
  EXPECT_EQ(conf.title, "Orvane File Sorter");
  EXPECT_EQ(conf.width, 1000);
  EXPECT_EQ(conf.height, 600);
  EXPECT_TRUE(conf.high_dpi);
  EXPECT_FALSE(conf.fullscreen);
  EXPECT_EQ(conf.sample_count, 4);
  EXPECT_TRUE(conf.resizable);
}

// Besides the pixel counts, each icon has to equal what resize_icon gives for the same source and
// size, so window_icons is held to the order 16, 32, 64.
TEST(WindowConfTest, TheEmbeddedImageMakesThreeOpaqueIconsTheRightWayUp) {
  const RgbaImage image = decode_icon();
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 1024);
  const std::vector<IconImage> icons = window_icons(image);
  ASSERT_EQ(icons.size(), 3u);
  // Pairs of edge length and byte count at four bytes a pixel: 16 * 16 * 4 = 1024.
  const std::vector<std::pair<int, std::size_t>> sizes = {{16, 1024}, {32, 4096}, {64, 16384}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(icons[i].size, sizes[i].first);
    EXPECT_EQ(icons[i].rgba.size(), sizes[i].second);
    EXPECT_EQ(icons[i].rgba, resize_icon(image, sizes[i].first));
  }

  const Bytes& icon = icons[2].rgba;
  // Alpha is the fourth byte of each pixel. The assertion ends the test at the first pixel that is
  // not opaque, instead of reporting thousands.
  for (std::size_t alpha = 3; alpha < icon.size(); alpha += 4) ASSERT_EQ(icon[alpha], 255) << "the image has no transparency";
  // The background runs from a deep blue at the top to a lavender at the bottom.
  auto pixel = [&](int x, int y) { return &icon[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  const std::uint8_t* top = pixel(1, 1);
  const std::uint8_t* bottom = pixel(1, 62);
  // The bytes are promoted to int before the addition, so the margin cannot wrap round at 255.
  EXPECT_GT(top[2], top[0] + 150) << "blue";
  EXPECT_GT(bottom[0], top[0] + 50) << "the bottom is lighter than the top";
}

TEST(WindowConfTest, AnImageThatCannotBeDecodedIsFatal) {
  // A signature with no image data after it, so recognising the format is not enough to decode it.
  const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& encoded : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
                               png_signature}) {
    try {
      decode_icon(encoded);
      // Reached only when decoding returns normally. It records a failure without leaving the
      // loop, so the remaining inputs are still tried.
      ADD_FAILURE() << "decoded " << encoded.size() << " bytes";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message, "Failed to decode icon");
    }
  }
}

}  // namespace
}  // namespace orvane
