// The real window and frame loop, in a virtual display of the test's own: a bad icon ends the run
// before the window shows; the loop's restore pass, its main-queue draining and a crash on the
// main thread.

#include "app/app_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/window_conf.hpp"
#include "core/main_queue.hpp"
#include "platform/subprocess.hpp"
#include "support/fake_task.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::FakeOutcome;
using testing::FakeTask;

// The longest a run may last before after_frame ends it, so a loop that never reaches its goal
// fails the test and does not hang it.
constexpr auto kPatience = std::chrono::seconds(60);

// An Xvfb display for this process, on the first free display number (Xvfb picks it and tells).
class VirtualDisplay {
 public:
  // Starts the server and waits until it has written its display number to its standard output,
  // which is why that stream is a pipe. If the server cannot start or ends early, server_ stays
  // empty and ready() is false, which makes the tests skip.
  VirtualDisplay() {
    auto server = platform::Subprocess::spawn(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        platform::SpawnOptions{platform::StreamMode::Null, platform::StreamMode::Pipe, platform::StreamMode::Null});
    if (!server) return;
    std::string out, err;
    // The number may arrive in pieces, so it is complete only at the newline: "7\n" sets DISPLAY
    // to ":7".
    while (out.find('\n') == std::string::npos) {
      auto more = server->read_output(out, err);
      if (!more || !*more) return;
    }
    // Moved into the member so that the server outlives the constructor; the tests need it for as
    // long as the display object exists.
    server_.emplace(std::move(*server));
    ::setenv("DISPLAY", (":" + out.substr(0, out.find('\n'))).c_str(), 1);
  }
  bool ready() const { return server_.has_value(); }

 private:
  std::optional<platform::Subprocess> server_;
};

// Runs run_app against one display that the whole suite shares, while crash reports, the frame
// count and the timeout flag are new for each test.
class FrameLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp leaves out the test body but not TearDown, which then clears a handler that
    // was not set.
    if (!display->ready()) GTEST_SKIP() << "no Xvfb to open a window in";
    // A report may come from a thread other than the test's, hence the lock. The handler holds
    // `this`, so TearDown must remove it before the fixture goes.
    set_crash_handler([this](const std::string& report) {
      std::lock_guard lock(mutex);
      crashes.push_back(report);
    });
  }
  void TearDown() override { set_crash_handler(nullptr); }

  // Hooks that keep the real start-up (tool checks, update thread) out and report crashes here.
  FrameLoopHooks hooks(std::function<void(State&)> start_up, std::function<bool(State&)> done) {
    // Counted from the building of the hooks, so the time the window takes to open is included.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    FrameLoopHooks result;
    result.begin_start_up = [start_up = std::move(start_up)] { return start_up; };
    // Does nothing, so that the handler from SetUp stays in place and collects the reports.
    result.install_crash_report = [] {};
    // The loop goes on while this returns true, the opposite of `done`, hence the negation at the
    // end. The deadline is tested first, so a run past it counts as timed out even if `done` would
    // now hold.
    result.after_frame = [done = std::move(done), deadline, this](State& state) {
      ++frames;
      if (std::chrono::steady_clock::now() > deadline) {
        timed_out = true;
        return false;
      }
      return !done(state);
    };
    return result;
  }

  // Returns a copy made under the lock, so the caller can read it while the handler may still add
  // reports.
  std::vector<std::string> crash_reports() {
    std::lock_guard lock(mutex);
    return crashes;
  }

  static VirtualDisplay* display;
  testing::IsolatedHome home;
  std::mutex mutex;
  std::vector<std::string> crashes;
  int frames = 0;
  bool timed_out = false;
};

VirtualDisplay* FrameLoopTest::display = nullptr;

TEST_F(FrameLoopTest, ABadIconEndsTheRunBeforeTheWindowShows) {
  const std::vector<std::uint8_t> not_a_png = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  bool started = false;
  // `done` is true at once, so if the bad icon were let through, the run would end after one frame
  // and the checks on `started` and `frames` would fail.
  const int status = run_app(not_a_png, hooks([&](State&) { started = true; }, [](State&) { return true; }));
  EXPECT_EQ(status, EXIT_FAILURE);
  EXPECT_FALSE(started);
  EXPECT_EQ(frames, 0);
  ASSERT_EQ(crash_reports().size(), 1u);
  EXPECT_NE(crash_reports()[0].find("Failed to decode icon"), std::string::npos) << crash_reports()[0];
}

TEST_F(FrameLoopTest, TheRestorePassGivesAFailedCollectsValuesBack) {
  FakeTask* failing = nullptr;
  bool failed = false;
  const int status = run_app(embedded_icon_png(), hooks(
                                                      [&](State& state) {
                                                        *state.new_files.value_if_available() = {"/kept"};
                                                        auto task = std::make_unique<FakeTask>(
                                                            "failing", FakeOutcome::ReturnError);
                                                        failing = task.get();
                                                        // Released before it is listed, so the task can go
                                                        // through to its error without a further step from
                                                        // the test.
                                                        failing->release();
                                                        state.tasks.push_back(std::move(task));
                                                      },
                                                      [&](State& state) {
                                                        // Remembered across frames because the finished task
                                                        // later leaves the list and could no longer be
                                                        // asked.
                                                        failed = failed || (!state.tasks.empty() &&
                                                                            state.tasks.front()->is_finished());
                                                        // The run may end only when the task is gone and
                                                        // new_files can be used again. If the value did not
                                                        // come back, the deadline would end the run and set
                                                        // timed_out.
                                                        return failed && state.tasks.empty() &&
                                                               state.new_files.available();
                                                      }));
  EXPECT_EQ(status, EXIT_SUCCESS);
  EXPECT_FALSE(timed_out);
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(crash_reports().empty());
}

TEST_F(FrameLoopTest, AJobFromAThreadThatIsNoTasksRunsOnTheLoopsThread) {
  // Atomic because a job run on the wrong thread would write it while the loop reads it. ran_on is
  // stored first, so it is set by the time `ran` reads true.
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread asker;
  const int status = run_app(embedded_icon_png(), hooks(
                                                      [&](State&) {
                                                        // Started from the start-up hook, so the request
                                                        // comes from a plain thread that no task owns.
                                                        asker = std::thread([&] {
                                                          run_on_main_thread([&] {
                                                            ran_on = std::this_thread::get_id();
                                                            ran = true;
                                                          });
                                                        });
                                                      },
                                                      [&](State&) { return ran.load(); }));
  // The thread must be joined before `asker` is destroyed, or the program would terminate.
  asker.join();
  EXPECT_EQ(status, EXIT_SUCCESS);
  EXPECT_FALSE(timed_out);
  // run_app loops on the thread that called it, so the job must have run on the test's own thread.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(FrameLoopTest, ACrashOnTheMainThreadIsReportedAndEndsTheRun) {
  // The `-> bool` is needed: the body returns nothing, so the lambda would otherwise be void and
  // not fit the hook. `done` is called from after_frame, which puts the failure inside the loop.
  const int status = run_app(embedded_icon_png(), hooks([](State&) {},
                                                        [](State&) -> bool { fatal("the loop broke"); }));
  EXPECT_EQ(status, EXIT_FAILURE);
  ASSERT_EQ(crash_reports().size(), 1u);
  EXPECT_NE(crash_reports()[0].find("the main thread"), std::string::npos) << crash_reports()[0];
  EXPECT_NE(crash_reports()[0].find("the loop broke"), std::string::npos) << crash_reports()[0];
}

}  // namespace
}  // namespace orvane
