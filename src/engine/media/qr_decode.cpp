#include "engine/media/qr_decode.hpp"

#include <climits>
#include <exception>

#include <ZXing/ReadBarcode.h>

namespace orvane {

std::vector<std::string> decode_qr_codes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height) {
  const std::uint64_t area = std::uint64_t{width} * height;
  // The decoder indexes rows with int arithmetic, so a larger picture would overflow inside it.
  if (area == 0 || pixels.size() < area || area > INT_MAX) return {};

  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::ImageView image(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                               ZXing::ImageFormat::Lum);
  std::vector<std::string> texts;
  try {
    for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints))
      if (result.isValid()) texts.push_back(result.text());
  } catch (const std::exception&) {
    // A picture is untrusted input; a decoder that gives up on it means "no codes here",
    // never the end of the whole processing run.
    return {};
  }
  return texts;
}

}  // namespace orvane
