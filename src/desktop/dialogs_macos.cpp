// Native dialogs on macOS through osascript; the scripts and the reading of their answers live
// in macos_scripts, this file only runs them.

#include "platform/dialog_backend.hpp"
#include "platform/macos_scripts.hpp"
#include "platform/subprocess.hpp"

namespace orvane {
namespace {

// The script's output without its final line break; nothing when it failed (closed or cancelled).
std::optional<std::string> run_script(const std::string& script, const std::vector<std::string>& script_args) {
  auto result = platform::osascript_command(script, script_args).output();
  if (!result || !result->status.success()) return std::nullopt;
  std::string text = std::move(result->out);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class OsascriptDialogs : public DialogBackend {
 public:
  DialogAnswer show_message(const MessageBox& box) override {
    return platform::message_box_answer(box, run_script(platform::message_box_script(box), {box.title, box.message}));
  }

  PickedPaths show_picker(const Picker& picker) override {
    return platform::picked_paths(run_script(platform::picker_script(picker), platform::picker_arguments(picker)));
  }
};

}  // namespace

std::unique_ptr<DialogBackend> native_dialog_backend() { return std::make_unique<OsascriptDialogs>(); }

}  // namespace orvane
