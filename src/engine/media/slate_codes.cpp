/*
 * Supplies what a slate displays, from clock reading to drawable grid. A clock object fixes one
 * wall time and one monotonic start when it is built, and each reading adds the monotonic time
 * elapsed since then. The reading and a device number become a short text, which is encoded into a
 * square grid of dark and light modules.
 */
#include "engine/media/slate_codes.hpp"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <fmt/format.h>

namespace orvane {

SlateClock::SlateClock()
    : wall_start_ms_(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count()),
      steady_start_(std::chrono::steady_clock::now()) {}

std::uint64_t SlateClock::now_ms() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steady_start_);
  return static_cast<std::uint64_t>(wall_start_ms_ + elapsed.count());
}

std::string clock_code_text(std::uint64_t clock_ms, std::uint16_t device) { return fmt::format("{}-{}", clock_ms, device); }

QrModules encode_qr(const std::string& text) {
  constexpr int kQuietZone = 4;
  ZXing::BitMatrix matrix;
  try {
    // Asked for the smallest size, the writer draws one pixel per module.
    matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                 .setEncoding(ZXing::CharacterSet::UTF8)
                 .setEccLevel(4)
                 .setMargin(kQuietZone)
                 .encode(text, 1, 1);
  } catch (const std::exception&) {
    return {};  // too long for any QR code
  }
  QrModules modules{.size = matrix.width()};
  // QrModules::at reads the same y * size + x order, so the two must change together.
  modules.dark.resize(static_cast<std::size_t>(modules.size) * modules.size);
  for (int y = 0; y < modules.size; ++y)
    for (int x = 0; x < modules.size; ++x) modules.dark[static_cast<std::size_t>(y) * modules.size + x] = matrix.get(x, y);
  return modules;
}

}  // namespace orvane
