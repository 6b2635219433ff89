#pragma once
// The QR-code decoder behind one small function, so the decoder library's headers and macros
// stay inside one translation unit.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// The texts of every QR code that decodes in an 8-bit grey picture of width x height pixels,
// row by row, in the decoder's detection order. Codes that are found but do not decode are
// dropped. A picture with fewer bytes than width x height, or too large for the decoder,
// gives no texts.
std::vector<std::string> decode_qr_codes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace orvane
