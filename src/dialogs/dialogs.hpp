#pragma once
// Modal dialogs that any thread may ask for: the request is shown on the main thread and
// the asking thread waits for its own answer. Also the catalogue of every dialog the
// application shows, with its exact texts.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "platform/dialog_backend.hpp"

namespace orvane {

// Answers from a script and records every dialog asked, for tests and unattended runs.
// An exhausted script answers as if every dialog had been closed.
class ScriptedDialogs : public DialogBackend {
 public:
  using Reply = std::variant<DialogAnswer, PickedPaths>;
  using Asked = std::variant<MessageBox, Picker>;

  explicit ScriptedDialogs(std::vector<Reply> replies = {});
  void add_reply(Reply reply);
  std::vector<Asked> asked() const;

  DialogAnswer show_message(const MessageBox& box) override;
  PickedPaths show_picker(const Picker& picker) override;

 private:
  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Asked> asked_;
};

// The backend every dialog goes through. Until one is set, every dialog answers as if closed
// without a choice: the application sets the operating system's at its start, and the companion,
// which asks nothing, sets none.
void set_dialog_backend(std::shared_ptr<DialogBackend> backend);

// Shows a dialog on the main thread and waits for the answer; from any thread.
DialogAnswer show_dialog(const MessageBox& box);
PickedPaths show_dialog(const Picker& picker);

// The catalogue.
// The import pickers open in `start` (none: where the platform likes).
PickedPaths pick_import_files(const std::filesystem::path& start);
PickedPaths pick_import_folders(const std::filesystem::path& start);
DialogAnswer ask_keep_originals(std::uint64_t file_count, std::uint64_t total_bytes);
PickedPaths pick_new_input_folder(const std::filesystem::path& current);
PickedPaths pick_new_output_folder();
void tell_exiftool_missing();
bool ask_install_ffmpeg();
void tell_ffmpeg_install_failed(const Error& error);
bool ask_install_magick();
void tell_magick_install_failed(const Error& error);
bool ask_install_exiftool();
void tell_exiftool_install_failed(const Error& error);
bool ask_update(const std::string& notes);
void tell_update_failed(const Error& error);
bool ask_install_homebrew();
void tell_homebrew_install_failed();
void show_crash_report(const std::string& report);

}  // namespace orvane
