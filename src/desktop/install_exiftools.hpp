#pragma once
// Installs ExifTool through Homebrew, after asking.

#include "desktop/install_task.hpp"

namespace orvane {

class InstallExifToolsTask : public InstallTask {
 public:
  std::string get_name() const override { return "Install ExifTool"; }

 protected:
  std::function<Result<InstallValues>(TaskProgress&)> work() const override;
};

}  // namespace orvane
