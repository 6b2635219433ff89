// The application: opens the window and runs the frame loop until the window is closed.

#include <cstdio>
#include <cstdlib>

#include "app/app_window.hpp"
#include "app/window_conf.hpp"
#include "dialogs/dialogs.hpp"

int main() {
  orvane::set_dialog_backend(orvane::native_dialog_backend());
  const int status = orvane::run_app(orvane::embedded_icon_png(), orvane::FrameLoopHooks{});
  // Closing the window ends the process at once: worker threads still running are abandoned, and
  // the destructors of static objects they may still use must not run under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
