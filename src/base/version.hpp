#pragma once
// The application's version: shown in the window and compared with the update server's.

namespace orvane {

inline constexpr const char* kAppVersion = "0.0.13";

}  // namespace orvane
