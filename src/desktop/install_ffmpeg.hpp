#pragma once
// Downloads an FFmpeg build into the per-user cache folder, where the FFmpeg lookup finds it,
// after asking.

#include <string>

#include "base/build_settings.hpp"
#include "desktop/install_task.hpp"

namespace orvane {

class InstallFfmpegTask : public InstallTask {
 public:
  // `release_host` serves the release archive at "/ffmpeg/getrelease/zip".
  explicit InstallFfmpegTask(std::string release_host = kFfmpegReleaseHost) : release_host_(std::move(release_host)) {}
  std::string get_name() const override { return "Install FFmpeg"; }

 protected:
  std::function<Result<InstallValues>(TaskProgress&)> work() const override;

 private:
  std::string release_host_;
};

}  // namespace orvane
