#pragma once
// JPEG stills decoded in this process with libjpeg-turbo, into the grey picture ImageMagick's
// `-scale 1024x1024> -colorspace Gray -depth 8` renders: a still costs no process start, and the
// decoder's DCT scaling skips most of the full-size decode that the code detection never sees.
// The same decode, for a smaller box, gives the reports' thumbnails.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/media_tools.hpp"

namespace orvane {

// Whether a file's first bytes are those of a JPEG (FF D8 FF): its content decides, not its name.
bool looks_like_jpeg(std::string_view head);

// The size `-scale 1024x1024>` gives a picture of `size`: its aspect kept, shrunk to fit the box
// when larger, never enlarged.
Size fit_in_still_box(Size size);

// The same for a `box` x `box` square.
Size fit_in_box(Size size, std::uint32_t box);

// A JPEG decoded for a picture that fits a `box` x `box` square: at the smallest of libjpeg-turbo's
// DCT scales whose picture still covers that fit, so that a box shrink after it has every pixel it
// would have had from the full-size picture's area. 8 bits a channel, row by row: one channel
// for a grey JPEG, else RGB.
struct DecodedJpeg {
  std::vector<std::uint8_t> pixels;
  Size decoded;
  Size fit;
  int channels = 3;
};

// Nothing when the decoder refuses the bytes (not a JPEG, a damaged header, CMYK and YCCK, whose
// conversion to RGB is ImageMagick's or FFmpeg's own). A warning (a damaged scan, say) still
// leaves a picture, as ImageMagick's -quiet read does.
std::optional<DecodedJpeg> decode_jpeg_for_box(std::string_view jpeg, std::uint32_t box);

// The grey picture of a JPEG file's bytes. Nothing when the decoder refuses them (not a JPEG, a
// damaged header, CMYK whose colours ImageMagick converts its own way): ImageMagick's turn then.
std::optional<GreyImage> decode_jpeg_still(std::string_view jpeg);

}  // namespace orvane
