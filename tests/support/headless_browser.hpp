#pragma once
// Headless Chromium for one test, driven over its DevTools pipe (JSON messages ended by a NUL
// byte on descriptors 3 and 4): open a page, run script in it, photograph it. The browser gets an
// empty profile of its own and no network beyond the pages it is sent to.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace orvane::testing {

// The browser's executable, or nothing where it is not installed.
std::optional<std::string> chromium_program();

class HeadlessBrowser {
 public:
  // Starts the browser with a viewport of width x height CSS pixels. Throws where it cannot.
  HeadlessBrowser(int width, int height);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Opens `url` in the one tab and returns once the page has loaded.
  void open(const std::string& url);
  // The value of `expression` in the page, a promise's once it settles. Throws on a script error.
  nlohmann::json evaluate(const std::string& expression);
  // The viewport as a PNG file's bytes.
  std::string screenshot_png();
  // Files the page downloads go into `folder` from now on.
  void save_downloads_in(const std::filesystem::path& folder);

 private:
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object());
  nlohmann::json next_message(std::chrono::steady_clock::time_point deadline);

  TempDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string session_;
  std::string received_;
  int last_id_ = 0;
  bool loaded_ = false;  // the page's load event came while waiting for something else
};

}  // namespace orvane::testing
