/*
 * Holds the JPEG still decoder to the results of ImageMagick: the same fitted size, the same
 * timeline entries and nearly the same grey values. The main test writes each picture into a
 * temporary folder, reads it through read_grey_still, decode_jpeg_still and render_grey_still, and
 * compares the three results. When decode_jpeg_still returns nothing, render_grey_still has to
 * match ImageMagick's reading instead. Since grey values may differ slightly, the timeline entries
 * show whether the codes in both pictures still read alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/media/process_files.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"
#include "tools/jpeg_still.hpp"

namespace orvane {
namespace {

using testing::TempDir;

TEST(FitInStillBox, ShrinksAsImageMagicksScaleDoes) {
  // Sizes as `magick -size WxH xc:white -scale '1024x1024>' info:` reports them.
  const std::pair<Size, Size> cases[] = {
      {{1920, 1080}, {1024, 576}}, {{3000, 2001}, {1024, 683}}, {{1025, 1}, {1024, 1}},
      {{1, 3000}, {1, 1024}},      {{5000, 7}, {1024, 1}},      {{2047, 1023}, {1024, 512}},
      {{1024, 1024}, {1024, 1024}}, {{800, 600}, {800, 600}},
  };
  // 2047x1023 scales to a height of 1023 * 1024 / 2047 = 511.75 and expects 512, so sides round to
  // the nearest pixel. 1x3000 scales to a width of 0.34 and still expects 1, so no side may shrink
  // to zero. Sizes already within the box stay as they are.
  for (const auto& [size, fit] : cases)
    EXPECT_EQ(fit_in_still_box(size), fit) << size.first << "x" << size.second;
}

TEST(LooksLikeJpeg, GoesByTheFirstBytes) {
  EXPECT_TRUE(looks_like_jpeg("\xFF\xD8\xFF\xE0rest"));
  EXPECT_FALSE(looks_like_jpeg("\xFF\xD8"));
  EXPECT_FALSE(looks_like_jpeg("\x89PNG\r\n"));
  // These bytes begin like the accepted ones above, so a matching start is no promise of a
  // picture: the decoder must still return nothing when the rest is unreadable.
  EXPECT_FALSE(decode_jpeg_still("\xFF\xD8\xFF not really a JPEG").has_value());
}

struct Still {
  std::string name;
  std::string size;
  std::vector<testing::PlacedCode> codes;
  std::vector<std::string> options;
  // The fields from here on have defaults, so most cases stop at the options. A case that sets the
  // orientation must spell out the background too, because aggregate initialisation goes by
  // position.
  std::string background = "xc:white";
  int orientation = 0;  // the EXIF orientation written after, none when 0
  bool decoded_here = true;
};

std::vector<TimelineEntry> entries_of(const GreyImage& image) {
  std::vector<TimelineEntry> entries;
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
  // With base time 5000 and offset 0, both pictures of a pair are dated alike, so differing
  // entries can only come from the pixels.
  process_raw_data({pixels, image.pixels.size()}, image.width, image.height, entries, CameraId{"cam"}, 5000, 0.0f);
  return entries;
}

// Both images need the same number of pixels, and at least one, because the sum is divided by the
// count. The casts matter where char is signed: black 0x00 against white 0xFF would otherwise
// differ by 1 instead of 255.
double mean_difference(const GreyImage& a, const GreyImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    sum += std::abs(static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

// Catches a single wrong pixel that the mean would hide. The pixel counts must match here too.
int largest_difference(const GreyImage& a, const GreyImage& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    largest = std::max(largest, std::abs(static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i])));
  return largest;
}

TEST(DecodeJpegStill, GivesTheEntriesAndPicturesOfImageMagick) {
  const std::vector<std::string> baseline_420 = {"-interlace", "none", "-sampling-factor", "4:2:0"};
  const std::vector<std::string> progressive_444 = {"-interlace", "JPEG", "-sampling-factor", "4:4:4"};
  const std::vector<Still> stills = {
      {"large code, baseline 4:2:0", "3000x2000", {{"1000-2", 200, 200, 16}}, baseline_420},
      {"small code, progressive 4:4:4", "1920x1080", {{"1000-2", 60, 60, 5}}, progressive_444},
      {"codes at the edges", "2400x1601", {{"1000-2", 0, 0, 10}, {"3000-4", 2110, 1311, 10}}, baseline_420},
      {"settings code", "1500x1001", {{"3,5000,productionName,Test", 300, 200, 8}}, progressive_444},
      {"turned by its orientation", "2000x1500", {{"1000-2", 900, 500, 12}}, baseline_420, "xc:white", 6},
      {"mirrored by its orientation", "1500x2000", {{"1000-2", 100, 900, 12}}, progressive_444, "xc:white", 5},
      {"grey", "2048x1536", {{"1000-2", 400, 300, 10}}, {"-colorspace", "Gray"}},
      {"within the box", "800x600", {{"1000-2", 100, 100, 6}}, progressive_444},
      {"on colours", "1600x1200", {{"1000-2", 500, 400, 10}}, baseline_420, "gradient:orange-navy"},
      {"CMYK", "1600x1200", {{"1000-2", 500, 400, 10}}, {"-colorspace", "CMYK"}, "xc:white", 0, false},
  };
  TempDir dir;
  for (const Still& still : stills) {
    SCOPED_TRACE(still.name);
    const auto file = dir.path() / (still.name + ".jpg");
    testing::write_code_picture(file, still.size, still.codes, still.options, still.background);
    // The tag is written after the picture, so the stored pixels stay unturned and only the
    // metadata asks for it. With -n ExifTool takes the bare number; 5 and 6 both swap width and
    // height.
    if (still.orientation != 0)
      testing::run_tool("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(still.orientation),
                                     file.string()});

    auto by_magick = read_grey_still(get_magick_command(), file);
    // The outer value tells whether the tool ran, the inner one whether it found a picture; both
    // are needed before the double dereference below.
    ASSERT_TRUE(by_magick && *by_magick);
    const GreyImage& magick = **by_magick;
    const auto here = decode_jpeg_still(testing::read_file(file));
    ASSERT_EQ(here.has_value(), still.decoded_here);
    auto rendered = render_grey_still(file);
    ASSERT_TRUE(rendered && *rendered);
    const GreyImage& picture = **rendered;
    // Shows which route was taken: the pixels must equal the decoder's own output byte for byte,
    // or ImageMagick's where the decoder declined, as in the CMYK case.
    EXPECT_EQ(picture.pixels, here ? here->pixels : magick.pixels);

    EXPECT_EQ((Size{picture.width, picture.height}), (Size{magick.width, magick.height}));
    ASSERT_EQ(picture.pixels.size(), magick.pixels.size());
    const auto entries = entries_of(magick);
    // Without this check, two pictures in which no code was found would count as equal.
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(entries_of(picture), entries);
    // The decoder's scaling blurs module edges a little differently from a full decode; a wrong
    // grey weighting or a shifted box is off by far more.
    EXPECT_LT(mean_difference(picture, magick), 1.5);
    // Without the decoder's scaling or a shrink, only the rounding may differ.
    if (still.size == "800x600") {
      EXPECT_LE(largest_difference(picture, magick), 1);
    }
  }
}

TEST(RenderGreyStill, SendsOtherPicturesAndDamagedJpegsToImageMagick) {
  TempDir dir;
  testing::write_code_picture(dir.path() / "code.png", "1600x900", {{"1000-2", 100, 100, 10}});
  testing::write_code_picture(dir.path() / "code.jpg", "1600x900", {{"1000-2", 100, 100, 10}});
  // A PNG named like a JPEG goes by its content; a JPEG cut short in its header goes to ImageMagick.
  std::filesystem::copy_file(dir.path() / "code.png", dir.path() / "png.jpg");
  const std::string jpeg = testing::read_file(dir.path() / "code.jpg");
  testing::write_file(dir.path() / "cut.jpg", jpeg.substr(0, 100));
  for (const char* name : {"code.png", "png.jpg", "cut.jpg"}) {
    SCOPED_TRACE(name);
    auto rendered = render_grey_still(dir.path() / name);
    auto by_magick = read_grey_still(get_magick_command(), dir.path() / name);
    ASSERT_TRUE(rendered && by_magick);
    // Whether ImageMagick makes a picture of the cut file is left open; render_grey_still only has
    // to agree with it. Pixels are compared just when there are some.
    ASSERT_EQ(rendered->has_value(), by_magick->has_value());
    if (*rendered) {
      EXPECT_EQ((*rendered)->pixels, (*by_magick)->pixels);
    }
  }
  // The loop above compares final results only, so this checks that the decoder itself declines
  // the cut header.
  EXPECT_FALSE(decode_jpeg_still(jpeg.substr(0, 100)).has_value());
  EXPECT_EQ(render_grey_still(dir.path() / "bad\xFF.jpg").error().message(), "path contained non utf8 chars");
}

}  // namespace
}  // namespace orvane
