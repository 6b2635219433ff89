// Native dialogs on macOS through osascript. Texts are passed as script arguments (argv), never
// pasted into the script, so nothing in a message or title can change what the script does.

#include "dialogs.hpp"
#include "platform/subprocess.hpp"

namespace orvane {
namespace {

// Builds a short AppleScript for each dialog, runs it through osascript and turns the printed text
// back into an answer or a list of paths. Both dialog methods go through run_script, which blocks
// until the script ends and gives nothing when it fails, so a dismissed dialog and an osascript
// that cannot start look the same to them. Nothing is kept between calls.
std::string trim_newline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::string> run_script(const std::string& script, std::vector<std::string> script_args) {
  // "--" ends osascript's options, so a title starting with "-" still arrives as text.
  std::vector<std::string> args = {"-e", script, "--"};
  args.insert(args.end(), script_args.begin(), script_args.end());
  auto result = platform::run_capture("osascript", args);
  if (!result || !result->status.success()) return std::nullopt;  // closed or cancelled
  // osascript ends its output with a newline; left on, "Yes\n" would match no button name below.
  return trim_newline(result->out);
}

class OsascriptDialogs : public DialogBackend {
 public:
  DialogAnswer show_message(const MessageBox& box) override {
    const char* icon = box.level == DialogLevel::Error ? "stop" : "note";
    // The labels are also the return values compared after the run, so change both together.
    std::string buttons = "{\"OK\"}", default_button = "\"OK\"";
    if (box.buttons == DialogButtons::YesNo) buttons = "{\"No\", \"Yes\"}", default_button = "\"Yes\"";
    if (box.buttons == DialogButtons::YesNoCancel)
      buttons = "{\"Cancel\", \"No\", \"Yes\"}", default_button = "\"Yes\"";
    const std::string script = "on run argv\n"
                               "display dialog (item 2 of argv) with title (item 1 of argv) buttons " +
                               buttons + " default button " + default_button + " with icon " + icon +
                               "\nreturn button returned of result\nend run";
    const auto pressed = run_script(script, {box.title, box.message});
    // An empty result equals neither name and falls through to the answer for a closed box: Ok, No
    // or Cancel, depending on the buttons shown.
    if (pressed == "Yes") return DialogAnswer::Yes;
    if (pressed == "No") return DialogAnswer::No;
    if (box.buttons == DialogButtons::Ok) return DialogAnswer::Ok;
    return box.buttons == DialogButtons::YesNoCancel ? DialogAnswer::Cancel : DialogAnswer::No;
  }

  PickedPaths show_picker(const Picker& picker) override {
    const bool folders = picker.kind != PickerKind::MultiFile;
    const bool multiple = picker.kind != PickerKind::Folder;
    std::string chooser = folders ? "choose folder" : "choose file";
    chooser += " with prompt (item 1 of argv)";
    if (multiple) chooser += " with multiple selections allowed";
    if (picker.start_folder) chooser += " default location (POSIX file (item 2 of argv))";
    // A single choice comes back as a bare item, so it is wrapped in a list for the loop. NUL ends
    // each path because a file name may contain a newline but never a NUL.
    const std::string script = "on run argv\n"
                               "set picked to " + chooser + "\n"
                               "if class of picked is not list then set picked to {picked}\n"
                               "set out to \"\"\n"
                               "repeat with p in picked\nset out to out & POSIX path of p & (ASCII character 0)\nend repeat\n"
                               "return out\nend run";
    std::vector<std::string> args = {picker.title};
    // Item 2 of argv must exist exactly when the script names it as the default location.
    if (picker.start_folder) args.push_back(picker.start_folder->native());
    const auto picked = run_script(script, args);
    if (!picked || picked->empty()) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    // "/a\0/b\0" gives "/a" and "/b"; text after the last NUL is dropped.
    for (std::size_t end; (end = picked->find('\0', start)) != std::string::npos; start = end + 1)
      paths.emplace_back(picked->substr(start, end - start));
    if (paths.empty()) return std::nullopt;
    return paths;
  }
};

}  // namespace

std::unique_ptr<DialogBackend> native_dialog_backend() { return std::make_unique<OsascriptDialogs>(); }

}  // namespace orvane
