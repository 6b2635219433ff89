#include "dialogs/dialogs.hpp"

#include <fmt/format.h>

#include "base/build_settings.hpp"
#include "base/text.hpp"
#include "core/main_queue.hpp"

namespace orvane {
namespace {

// Declared ahead because ClosedDialogs uses it before its definition.
DialogAnswer closed_answer(DialogButtons buttons);

// Where no backend is set: every dialog closed without a choice.
class ClosedDialogs final : public DialogBackend {
 public:
  DialogAnswer show_message(const MessageBox& box) override { return closed_answer(box.buttons); }
  PickedPaths show_picker(const Picker&) override { return std::nullopt; }
};

// Guards the pointer below, not the dialogs: holding it while a dialog is open would block
// set_dialog_backend until the user answers.
std::mutex backend_mutex;
std::shared_ptr<DialogBackend> current_backend;

// Returns a shared copy, so a backend replaced while its dialog is open stays alive until that
// dialog returns.
std::shared_ptr<DialogBackend> backend() {
  std::lock_guard lock(backend_mutex);
  if (!current_backend) current_backend = std::make_shared<ClosedDialogs>();
  return current_backend;
}

// Runs `show` on the main thread; the answer slot must be filled when the job returns.
template <class Answer, class Show>
Answer on_main(Show show) {
  // The job captures this local by reference, so run_on_main_thread has to finish the job before
  // it returns. For pickers the answer is itself an optional: the outer one says that the job ran,
  // the inner one whether anything was picked.
  std::optional<Answer> slot;
  run_on_main_thread([&] { slot.emplace(show()); });
  if (!slot) fatal("dialog answer slot left empty");
  return std::move(*slot);
}

// Picks the least committing button the box offers: Cancel if present, otherwise No, and Ok only
// where it is the sole choice.
DialogAnswer closed_answer(DialogButtons buttons) {
  switch (buttons) {
    case DialogButtons::YesNoCancel: return DialogAnswer::Cancel;
    case DialogButtons::YesNo: return DialogAnswer::No;
    case DialogButtons::Ok: break;
  }
  return DialogAnswer::Ok;
}

MessageBox info(std::string title, std::string message, DialogButtons buttons = DialogButtons::Ok) {
  return MessageBox{std::move(title), std::move(message), DialogLevel::Info, buttons};
}

MessageBox error_box(std::string title, std::string message) {
  return MessageBox{std::move(title), std::move(message), DialogLevel::Error, DialogButtons::Ok};
}

// No and a closed dialog both count as refusal.
bool said_yes(const MessageBox& box) { return show_dialog(box) == DialogAnswer::Yes; }

}  // namespace

// Replies are used front to back, one per dialog, with boxes and pickers drawing on the same
// queue.
ScriptedDialogs::ScriptedDialogs(std::vector<Reply> replies) : replies_(replies.begin(), replies.end()) {}

void ScriptedDialogs::add_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// asking.
std::vector<ScriptedDialogs::Asked> ScriptedDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// A reply of the wrong kind is used up all the same, and the box then gets its closed answer. With
// a picker reply followed by Yes queued, two YesNo boxes get No, then Yes.
DialogAnswer ScriptedDialogs::show_message(const MessageBox& box) {
  std::lock_guard lock(mutex_);
  asked_.emplace_back(box);
  DialogAnswer answer = closed_answer(box.buttons);
  if (!replies_.empty()) {
    if (const auto* scripted = std::get_if<DialogAnswer>(&replies_.front())) answer = *scripted;
    replies_.pop_front();
  }
  return answer;
}

// Follows the same rule as show_message: with no reply left, or a message answer at the front,
// nothing is picked.
PickedPaths ScriptedDialogs::show_picker(const Picker& picker) {
  std::lock_guard lock(mutex_);
  asked_.emplace_back(picker);
  PickedPaths picked;
  if (!replies_.empty()) {
    if (const auto* scripted = std::get_if<PickedPaths>(&replies_.front())) picked = *scripted;
    replies_.pop_front();
  }
  return picked;
}

void set_dialog_backend(std::shared_ptr<DialogBackend> backend) {
  std::lock_guard lock(backend_mutex);
  current_backend = std::move(backend);
}

// Blocks the calling thread until the dialog is answered, which is why `box` can be captured by
// reference. The backend is looked up inside the job, so the one set when the job runs is used.
DialogAnswer show_dialog(const MessageBox& box) {
  return on_main<DialogAnswer>([&] { return backend()->show_message(box); });
}

PickedPaths show_dialog(const Picker& picker) {
  return on_main<PickedPaths>([&] { return backend()->show_picker(picker); });
}

namespace {
// An empty path means no starting folder, which the picker expresses as an empty optional.
std::optional<std::filesystem::path> start_in(const std::filesystem::path& start) {
  if (start.empty()) return std::nullopt;
  return start;
}
}  // namespace

PickedPaths pick_import_files(const std::filesystem::path& start) {
  return show_dialog(Picker{"import files", PickerKind::MultiFile, start_in(start)});
}

PickedPaths pick_import_folders(const std::filesystem::path& start) {
  return show_dialog(Picker{"import from folders", PickerKind::MultiFolder, start_in(start)});
}

DialogAnswer ask_keep_originals(std::uint64_t file_count, std::uint64_t total_bytes) {
  return show_dialog(info("Import Files",
                          fmt::format("Ready to import {} files ({})\nKeep originals after import?", file_count,
                                      format_total_size(total_bytes)),
                          DialogButtons::YesNoCancel));
}

PickedPaths pick_new_input_folder(const std::filesystem::path& current) {
  return show_dialog(Picker{"new input folder", PickerKind::Folder, current, true});
}

PickedPaths pick_new_output_folder() {
  return show_dialog(Picker{"new output folder", PickerKind::Folder, std::nullopt, true});
}

void tell_exiftool_missing() {
  show_dialog(info("ExifTool Is Not Installed",
                   fmt::format("This function relies on ExifTool.\nPlease Install it from {}", kExifToolSite)));
}

bool ask_install_ffmpeg() {
  return said_yes(info("Install FFmpeg", "This software requires FFmpeg. Would you like to download it now?",
                       DialogButtons::YesNo));
}

void tell_ffmpeg_install_failed(const Error& error) {
  show_dialog(error_box("Failed to Install FFmpeg", error.detailed_text() + "\nPlease install FFmpeg manually."));
}

// False makes the ImageMagick task fail before any command is run.
bool ask_install_magick() {
  return said_yes(info("Install ImageMagick", "This software relies on ImageMagick, would you like to install it?",
                       DialogButtons::YesNo));
}

void tell_magick_install_failed(const Error& error) {
  show_dialog(error_box("Failed to Install ImageMagick",
                        error.detailed_text() + "\nPlease attempt to install yourself from:\n " + kMagickSite));
}

bool ask_install_exiftool() {
  return said_yes(info("Install ExifTools", "This software relies on ExifTools, would you like to install it?",
                       DialogButtons::YesNo));
}

void tell_exiftool_install_failed(const Error& error) {
  show_dialog(error_box("Failed to Install ExifTools",
                        error.detailed_text() + "\nPlease attempt to install yourself from:\n" + kExifToolSite));
}

// The update thread waits here for the answer; anything but Yes ends the update without a
// download.
bool ask_update(const std::string& notes) {
  return said_yes(info("New Version Available", "Update available\n" + notes + "\n Would You like to update?",
                       DialogButtons::YesNo));
}

// Uses the short error text in an Info box, unlike the FFmpeg, ImageMagick and ExifTools failures,
// which show the detailed text in an Error box.
void tell_update_failed(const Error& error) { show_dialog(info("Update Failed", error.short_text())); }

bool ask_install_homebrew() {
  return said_yes(info("Homebrew Not Found",
                       "Homebrew is required but not installed. Would you like to install it now?",
                       DialogButtons::YesNo));
}

void tell_homebrew_install_failed() {
  show_dialog(info("Installation Failed",
                   std::string("Homebrew installation failed. Please install it manually from ") + kHomebrewSite));
}

// Returns only once the box is closed, so the caller can rely on the report having been through
// the backend.
void show_crash_report(const std::string& report) { show_dialog(error_box("Program has crashed", report)); }

}  // namespace orvane
