#include "desktop/install_task.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "desktop/restart.hpp"

namespace orvane {
namespace {

// Each complete line of `pending` becomes the status; what follows the last line break stays.
void show_complete_lines(std::string& pending, TaskProgress& progress) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    progress.set_status(is_valid_utf8(line) ? std::string(line) : std::string());
  }
  pending.erase(0, start);
}

}  // namespace

Status InstallTask::attempt_run(State&) {
  progress = TaskProgress(0);
  launch(work());
  return {};
}

TaskList InstallTask::chain_tasks() const { return make_chain<RestartTask>(); }

std::expected<platform::ExitStatus, InstallerFailure> run_showing_output(const platform::Command& command,
                                                                         TaskProgress& progress) {
  auto child = platform::Subprocess::spawn(command.program, command.args);
  if (!child) return std::unexpected(InstallerFailure{false, child.error()});
  std::string out;
  for (;;) {
    std::string err;
    auto more = child->read_output(out, err);
    std::fwrite(err.data(), 1, err.size(), stderr);
    show_complete_lines(out, progress);
    // A stream that cannot be read ends the reading, not the installation: the wait decides.
    if (!more || !*more) break;
  }
  if (!out.empty()) out += '\n';  // the last line, unterminated
  show_complete_lines(out, progress);
  auto status = child->wait();
  if (!status) return std::unexpected(InstallerFailure{true, status.error()});
  return *status;
}

}  // namespace orvane
