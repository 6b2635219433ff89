#pragma once
// The window as a slate, for a laptop facing the cameras: the live clock code, a new one every
// frame, with its time and the device number it shows (which the user sets).

#include <cstdint>

#include "engine/media/slate_codes.hpp"

namespace orvane {

class SlateView {
 public:
  // Shows a random device number until the user sets one.
  SlateView();
  // Draws the code as large as the rest of the current window allows, above its time and device.
  void draw();
  // Whether the last frame showed the code: the window then draws every frame, since the
  // picture changes on its own.
  bool on_screen() const;
  std::uint16_t device() const { return static_cast<std::uint16_t>(device_); }

 private:
  SlateClock clock_;
  int device_;
  int drawn_in_frame_ = -1;
};

// The window's one slate.
SlateView& window_slate();

}  // namespace orvane
