/*
 * Tests the dialogs from the asking function down to the program that shows them. A dialog asked
 * for on the main thread goes straight to the installed backend, while one from a worker waits in
 * the main queue until the main thread drains it. DialogsTest swaps in scripted backends and
 * checks what was asked and answered. ZenityTest calls the zenity backend directly and puts a
 * small shell script in its place, steered through environment variables.
 */
#include "dialogs/dialogs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "core/main_queue.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

// The backend is shared by the whole process, so each test installs its own and takes it away
// again.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks this thread as the main one; that decides whether a dialog is shown at once or queued.
    bind_main_thread();
    set_dialog_backend(scripted);
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // Runs `ask` on a worker thread while this (main) thread drains the queue, as the frame loop does.
  template <class Ask>
  auto from_worker(Ask ask) {
    // launch::async forces a second thread. A deferred call would run inside get() on this thread
    // and bypass the queue under test.
    auto answer = std::async(std::launch::async, ask);
    // Draining has to go on until the answer is there: calling get() earlier would block this
    // thread while the worker waits for it to drain.
    EXPECT_TRUE(testing::wait_until([&] {
      drain_main_queue();
      return is_ready(answer);
    }));
    return answer.get();
  }

  template <class T>
  static bool is_ready(const std::future<T>& answer) {
    // A wait of zero seconds only polls. A longer one would hold up the drain in the same loop.
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Kept here as well as in the backend slot, so tests can add replies and read what was asked
  // after installing it.
  std::shared_ptr<ScriptedDialogs> scripted = std::make_shared<ScriptedDialogs>();
};

TEST_F(DialogsTest, OnTheMainThreadADialogIsShownDirectly) {
  scripted->add_reply(DialogAnswer::Ok);
  tell_exiftool_missing();  // no drain: a queued job would wait for ever
  ASSERT_EQ(scripted->asked().size(), 1u);
  EXPECT_EQ(std::get<MessageBox>(scripted->asked()[0]),
            (MessageBox{"ExifTool Is Not Installed",
                        "This function relies on ExifTool.\nPlease Install it from https://exiftool.org"}));
}

TEST_F(DialogsTest, AWorkerWaitsForItsAnswerFromTheMainThread) {
  scripted->add_reply(DialogAnswer::No);
  // 1536 bytes are 1.5 times 1024, hence 1.50 KB: units step by 1024 and show two decimals.
  EXPECT_EQ(from_worker([] { return ask_keep_originals(3, 1536); }), DialogAnswer::No);
  EXPECT_EQ(std::get<MessageBox>(scripted->asked()[0]),
            (MessageBox{"Import Files", "Ready to import 3 files (1.50 KB)\nKeep originals after import?",
                        DialogLevel::Info, DialogButtons::YesNoCancel}));

  scripted->add_reply(PickedPaths(std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_EQ(from_worker([] { return pick_import_folders("/media"); }), PickedPaths({"/a", "/b"}));
  // The list of what was asked keeps growing within a test, so the picker comes second, at index
  // 1.
  EXPECT_EQ(std::get<Picker>(scripted->asked()[1]), (Picker{"import from folders", PickerKind::MultiFolder, "/media"}));
}

// Answers by title, so a mixed-up answer would show.
class TitleEcho : public DialogBackend {
 public:
  DialogAnswer show_message(const MessageBox& box) override {
    // Holds the main thread for 20 ms per message, which gives the other workers time to queue
    // their requests meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return box.title == "first" ? DialogAnswer::Yes : DialogAnswer::No;
  }
  PickedPaths show_picker(const Picker& picker) override {
    // The title becomes the path, so the picker titled "third" must yield "/third".
    return std::vector<std::filesystem::path>{"/" + picker.title};
  }
};

TEST_F(DialogsTest, TwoWorkersAskingAtOnceEachGetTheirOwnAnswer) {
  set_dialog_backend(std::make_shared<TitleEcho>());
  auto first = std::async(std::launch::async, [] { return show_dialog(MessageBox{"first", ""}); });
  auto second = std::async(std::launch::async, [] {
    return show_dialog(MessageBox{"second", "", DialogLevel::Info, DialogButtons::YesNo});
  });
  auto third = std::async(std::launch::async, [] { return show_dialog(Picker{"third"}); });
  // One loop serves all three workers, and it ends once every answer has arrived, in whatever
  // order.
  ASSERT_TRUE(testing::wait_until([&] {
    drain_main_queue();
    return is_ready(first) && is_ready(second) && is_ready(third);
  }));
  EXPECT_EQ(first.get(), DialogAnswer::Yes);
  EXPECT_EQ(second.get(), DialogAnswer::No);
  EXPECT_EQ(third.get(), PickedPaths({"/third"}));
}

TEST_F(DialogsTest, AClosedDialogNeverMeansYes) {
  // An exhausted script answers as a closed window would.
  EXPECT_EQ(ask_keep_originals(0, 0), DialogAnswer::Cancel);
  // No reply was scripted. The yes-or-no question turns into false and the picker into no paths,
  // so a caller goes on only after a real choice.
  EXPECT_FALSE(ask_install_ffmpeg());
  EXPECT_FALSE(pick_import_files({}));
}

// Without a backend nothing is shown: a process that asks nothing (the companion) can never
// block on a window, and every question gets the answer of a closed one.
TEST_F(DialogsTest, WithoutABackendEveryDialogAnswersAsClosed) {
  set_dialog_backend(nullptr);
  EXPECT_EQ(ask_keep_originals(3, 1024), DialogAnswer::Cancel);
  EXPECT_FALSE(ask_update("notes"));
  // A plain message has just its OK button, so even a closed one answers Ok; the questions above
  // give Cancel or false.
  EXPECT_EQ(show_dialog(MessageBox{"title", "message"}), DialogAnswer::Ok);
  EXPECT_FALSE(pick_new_output_folder());
}

TEST_F(DialogsTest, CatalogueTexts) {
  // The context becomes the outer message and the first error its cause. message() gives "download
  // failed" alone, while detailed_text() adds the "Caused by" part.
  const Error failure = Error("unzip failed").context("download failed");
  tell_ffmpeg_install_failed(failure);
  tell_magick_install_failed(failure);
  tell_exiftool_install_failed(failure);
  tell_update_failed(failure);
  (void)ask_update("Faster sorting");
  (void)pick_new_input_folder("/in");
  (void)pick_new_output_folder();
  show_crash_report("an error occurred:\nx");
  const auto asked = scripted->asked();
  // Four failures, three questions and the crash report make eight, stored in the order of the
  // calls, which the indices below follow.
  ASSERT_EQ(asked.size(), 8u);
  const std::string detailed = "download failed\n\nCaused by:\n    unzip failed";
  EXPECT_EQ(std::get<MessageBox>(asked[0]), (MessageBox{"Failed to Install FFmpeg",
                                                        detailed + "\nPlease install FFmpeg manually.",
                                                        DialogLevel::Error}));
  EXPECT_EQ(std::get<MessageBox>(asked[1]).message,
            detailed + "\nPlease attempt to install yourself from:\n https://imagemagick.org/script/download.php");
  EXPECT_EQ(std::get<MessageBox>(asked[2]).message,
            detailed + "\nPlease attempt to install yourself from:\nhttps://exiftool.org");
  // Unlike the three install failures, this one shows just the outer message, without the cause or
  // any advice.
  EXPECT_EQ(std::get<MessageBox>(asked[3]), (MessageBox{"Update Failed", "download failed"}));
  EXPECT_EQ(std::get<MessageBox>(asked[4]).message, "Update available\nFaster sorting\n Would You like to update?");
  // Both pickers for new folders set the fourth member; the import picker tested above leaves it
  // at its default.
  EXPECT_EQ(std::get<Picker>(asked[5]), (Picker{"new input folder", PickerKind::Folder, "/in", true}));
  EXPECT_EQ(std::get<Picker>(asked[6]), (Picker{"new output folder", PickerKind::Folder, std::nullopt, true}));
  EXPECT_EQ(std::get<MessageBox>(asked[7]),
            (MessageBox{"Program has crashed", "an error occurred:\nx", DialogLevel::Error}));
}

// The zenity backend against a stand-in zenity that records its arguments and answers as told.
class ZenityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes one argument per line and overwrites the file on each run, so args() shows
    // the latest call. It then prints ZENITY_OUT and exits with ZENITY_CODE.
    testing::write_file(bin.path() / "zenity",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZENITY_ARGS\"\n"
                        "printf '%s' \"$ZENITY_OUT\"\nexit \"$ZENITY_CODE\"\n");
    // Without the execute bit the shell script could not be started as a program.
    std::filesystem::permissions(bin.path() / "zenity", std::filesystem::perms::owner_all);
    // Copied into a string before the next line replaces PATH, since the pointer from getenv may
    // not outlive setenv.
    old_path = std::getenv("PATH");
    // The temporary folder goes first, so the script is found before an installed zenity, while
    // the rest of PATH still serves the script itself.
    setenv("PATH", (bin.path().native() + ":" + old_path).c_str(), 1);
    setenv("ZENITY_ARGS", (bin.path() / "args").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

  // Has to be called before the dialog is shown; the values stay in force for later dialogs until
  // it is called again.
  void answer(const char* out, int code) {
    setenv("ZENITY_OUT", out, 1);
    setenv("ZENITY_CODE", std::to_string(code).c_str(), 1);
  }
  std::string args() { return testing::read_file(bin.path() / "args"); }

  testing::TempDir bin;
  std::string old_path;
  // Built with the fixture, before SetUp changes PATH, so the tests need zenity to be looked up
  // when a dialog is shown.
  std::unique_ptr<DialogBackend> zenity = native_dialog_backend();
};

TEST_F(ZenityTest, ButtonsAndClosedWindows) {
  const MessageBox three{"Import Files", "Ready <b>&", DialogLevel::Info, DialogButtons::YesNoCancel};
  // All three labels come with exit code 1, so the printed label decides. Without one the answer
  // is Cancel, whether the code is 1 or 5.
  const std::tuple<const char*, int, DialogAnswer> cases[] = {
      {"Yes\n", 1, DialogAnswer::Yes}, {"No\n", 1, DialogAnswer::No}, {"Cancel\n", 1, DialogAnswer::Cancel},
      {"", 1, DialogAnswer::Cancel}, {"", 5, DialogAnswer::Cancel}};
  for (const auto& [out, code, expected] : cases) {
    answer(out, code);
    EXPECT_EQ(zenity->show_message(three), expected) << out;
  }
  // --switch drops zenity's own OK and Cancel in favour of the extra buttons, and --no-markup
  // makes "<b>&" appear as typed.
  EXPECT_EQ(args(), "--question\n--switch\n--modal\n--no-markup\n--title=Import Files\n--text=Ready <b>&\n"
                    "--extra-button=Yes\n--extra-button=No\n--extra-button=Cancel\n");
  // With two buttons there is no Cancel to return, so an empty answer with code 1 means No. The
  // same output for the error box after it still gives Ok.
  answer("", 1);
  EXPECT_EQ(zenity->show_message(MessageBox{"Install FFmpeg", "?", DialogLevel::Info, DialogButtons::YesNo}),
            DialogAnswer::No);
  EXPECT_EQ(zenity->show_message(MessageBox{"Program has crashed", "x", DialogLevel::Error}), DialogAnswer::Ok);
  EXPECT_EQ(args(), "--error\n--modal\n--no-markup\n--title=Program has crashed\n--text=x\n");
}

TEST_F(ZenityTest, PickersSplitPathsAndTreatCancelAsNothing) {
  // The separator is "//" and each path starts with "/", so three slashes meet: "/media/card
  // one/DCIM", "//", "/media/b". The space belongs to the path and the final newline does not.
  answer("/media/card one/DCIM///media/b\n", 0);
  EXPECT_EQ(zenity->show_picker(Picker{"import from folders", PickerKind::MultiFolder}),
            PickedPaths({"/media/card one/DCIM", "/media/b"}));
  EXPECT_EQ(args(), "--file-selection\n--modal\n--title=import from folders\n--directory\n--multiple\n--separator=//\n");
  answer("/in/new\n", 0);
  EXPECT_EQ(zenity->show_picker(Picker{"new input folder", PickerKind::Folder, "/in", true}), PickedPaths({"/in/new"}));
  // The start folder /in gets a trailing slash, which opens the dialog inside it rather than
  // selecting it in its parent. The `true` adds no argument.
  EXPECT_EQ(args(), "--file-selection\n--modal\n--title=new input folder\n--directory\n--filename=/in/\n");
  answer("", 1);
  EXPECT_EQ(zenity->show_picker(Picker{"import files", PickerKind::MultiFile}), std::nullopt);
}

// The root folder ends with "/" and so runs into the separator: it must still read as "/".
TEST_F(ZenityTest, PickersReadTheRootFolderAmongOthers) {
  // Each run of slashes splits in one way, because a separator is two and a path begins with one.
  // In "/a//////b" the six are the separator, the root folder, another separator and the start of
  // "/b". In "////" they are root, separator, root.
  const std::pair<const char*, PickedPaths> cases[] = {
      {"////media/b\n", PickedPaths({"/", "/media/b"})},
      {"/media/b///\n", PickedPaths({"/media/b", "/"})},
      {"/a//////b\n", PickedPaths({"/a", "/", "/b"})},
      {"////\n", PickedPaths({"/", "/"})},
      {"/\n", PickedPaths({"/"})},
  };
  for (const auto& [out, expected] : cases) {
    answer(out, 0);
    EXPECT_EQ(zenity->show_picker(Picker{"import from folders", PickerKind::MultiFolder}), expected) << out;
  }
}

}  // namespace
}  // namespace orvane
