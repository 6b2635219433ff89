// Native dialogs on Linux through zenity (GTK). Every text goes in as one argument with markup
// off, so nothing in a message or title can change what zenity does.

#include <fmt/format.h>

#include "desktop/zenity_answers.hpp"
#include "platform/dialog_backend.hpp"
#include "platform/subprocess.hpp"

namespace orvane {
namespace {

class ZenityDialogs : public DialogBackend {
 public:
  DialogAnswer show_message(const MessageBox& box) override {
    const std::string title = "--title=" + box.title, text = "--text=" + box.message;
    if (box.buttons == DialogButtons::Ok) {
      const char* kind = box.level == DialogLevel::Error ? "--error" : "--info";
      (void)platform::run_capture("zenity", {kind, "--modal", "--no-markup", title, text});
      return DialogAnswer::Ok;
    }
    // --switch drops zenity's own buttons: each button prints its label, and a closed window
    // prints nothing, which is never taken for Yes.
    std::vector<std::string> args = {"--question", "--switch", "--modal", "--no-markup", title, text,
                                     "--extra-button=Yes", "--extra-button=No"};
    if (box.buttons == DialogButtons::YesNoCancel) args.push_back("--extra-button=Cancel");
    auto result = platform::run_capture("zenity", args);
    const std::string_view pressed = result ? zenity_answer_line(result->out) : "";
    if (pressed == "Yes") return DialogAnswer::Yes;
    if (pressed == "No") return DialogAnswer::No;
    return box.buttons == DialogButtons::YesNoCancel ? DialogAnswer::Cancel : DialogAnswer::No;
  }

  PickedPaths show_picker(const Picker& picker) override {
    std::vector<std::string> args = {"--file-selection", "--modal", "--title=" + picker.title};
    if (picker.kind != PickerKind::MultiFile) args.push_back("--directory");
    if (picker.kind != PickerKind::Folder) {
      args.push_back("--multiple");
      args.push_back(fmt::format("--separator={}", kZenityPathSeparator));
    }
    if (picker.start_folder && !picker.start_folder->empty())
      args.push_back("--filename=" + (*picker.start_folder / "").native());
    auto result = platform::run_capture("zenity", args);
    if (!result || !result->status.success()) return std::nullopt;
    return zenity_picked_paths(result->out);
  }
};

}  // namespace

std::unique_ptr<DialogBackend> native_dialog_backend() { return std::make_unique<ZenityDialogs>(); }

}  // namespace orvane
