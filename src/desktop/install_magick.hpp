#pragma once
// Installs ImageMagick through Homebrew, after asking.

#include "desktop/install_task.hpp"

namespace orvane {

class InstallMagickTask : public InstallTask {
 public:
  std::string get_name() const override { return "Install ImageMagick"; }

 protected:
  std::function<Result<InstallValues>(TaskProgress&)> work() const override;
};

}  // namespace orvane
