#pragma once
// What a slate shows: its clock, as the clock code processing reads back from the cameras'
// pictures, drawn as a QR code.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// A slate's clock in milliseconds since the epoch: the wall clock read once, then advanced by
// the monotonic clock, so that it never jumps when the system corrects its time and stays one
// straight line for the clock solver.
class SlateClock {
 public:
  SlateClock();
  std::uint64_t now_ms() const;

 private:
  std::int64_t wall_start_ms_;
  std::chrono::steady_clock::time_point steady_start_;
};

// The clock code "CLOCK-DEVICE" for `clock_ms` on device `device`.
std::string clock_code_text(std::uint64_t clock_ms, std::uint16_t device);

// A QR code's modules, row by row (true: dark), with a quiet zone of four modules around them.
struct QrModules {
  int size = 0;  // modules per side, the quiet zone included
  std::vector<bool> dark{};
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// `text` (UTF-8) as a QR code with medium error correction; none (size 0) where it does not fit.
QrModules encode_qr(const std::string& text);

}  // namespace orvane
