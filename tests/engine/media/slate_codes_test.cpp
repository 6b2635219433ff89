// The window's slate: the clock code it draws is one the cameras' reader decodes back to the
// clock and device it showed, and its clock runs as the wall clock without jumping back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/media/process_files.hpp"
#include "engine/media/qr_decode.hpp"
#include "engine/media/slate_codes.hpp"

namespace orvane {
namespace {

// The modules as a grey picture, `scale` pixels per module.
std::vector<std::uint8_t> picture_of(const QrModules& code, int scale) {
  const int side = code.size * scale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) pixels[static_cast<std::size_t>(y) * side + x] = code.at(x / scale, y / scale) ? 0 : 255;
  return pixels;
}

TEST(SlateCodes, TheDrawnClockCodeReadsBackAsItsClockAndDevice) {
  for (const auto& [clock, device] : {std::pair<std::uint64_t, std::uint16_t>{1709632800123, 7}, {1, 1},
                                      {18446744073709551615ull, 65535}}) {
    const QrModules code = encode_qr(clock_code_text(clock, device));
    ASSERT_GT(code.size, 0);
    const int scale = 4;
    const auto texts = decode_qr_codes(picture_of(code, scale), static_cast<std::uint32_t>(code.size * scale),
                                       static_cast<std::uint32_t>(code.size * scale));
    ASSERT_EQ(texts.size(), 1u) << clock;
    const auto read = parse_clock_code(texts[0]);
    ASSERT_TRUE(read) << texts[0];
    EXPECT_EQ(read->internal_clock, clock);
    EXPECT_EQ(read->device_id, DeviceId(ClientId(device)));
  }
}

TEST(SlateCodes, TheClockStartsAtTheWallClockAndNeverGoesBack) {
  const auto wall = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  const std::uint64_t before = wall();
  const SlateClock clock;
  std::uint64_t last = clock.now_ms();
  EXPECT_GE(last, before);
  EXPECT_LE(last, wall());
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t now = clock.now_ms();
    EXPECT_GE(now, last + 20);
    last = now;
  }
}

}  // namespace
}  // namespace orvane
