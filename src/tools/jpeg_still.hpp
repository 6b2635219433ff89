#pragma once
// JPEG stills decoded in this process with libjpeg-turbo, into the grey picture ImageMagick's
// `-scale 1024x1024> -colorspace Gray -depth 8` renders: a still costs no process start, and the
// decoder's DCT scaling skips most of the full-size decode that the code detection never sees.

#include <optional>
#include <string_view>

#include "tools/media_tools.hpp"

namespace orvane {

// Whether a file's first bytes are those of a JPEG (FF D8 FF): its content decides, not its name.
bool looks_like_jpeg(std::string_view head);

// The size `-scale 1024x1024>` gives a picture of `size`: its aspect kept, shrunk to fit the box
// when larger, never enlarged.
Size fit_in_still_box(Size size);

// The grey picture of a JPEG file's bytes. Nothing when the decoder refuses them (not a JPEG, a
// damaged header, CMYK whose colours ImageMagick converts its own way): ImageMagick's turn then.
std::optional<GreyImage> decode_jpeg_still(std::string_view jpeg);

}  // namespace orvane
