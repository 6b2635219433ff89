// The application's window and its frame loop: opens the window, builds and presents each frame,
// runs the timers and the main-thread queue, until the window is closed.

#include "app/app_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app/main_ui.hpp"
#include "app/slate_view.hpp"
#include "app/theme.hpp"
#include "app/window_conf.hpp"
#include "core/main_queue.hpp"
#include "desktop/task_builders.hpp"
#include "platform/platform.hpp"
#include "tasks/drop_import.hpp"

namespace orvane {
namespace {

// How long the window keeps drawing every display refresh after the last input, so that hover
// highlights, opened menus and tooltips settle before it idles.
constexpr auto kSettleTime = std::chrono::seconds(1);
constexpr double kFallbackRefreshRate = 60.0;

// Decides when the next frame is built: on every display refresh while the picture changes (input,
// a running task), otherwise only when input arrives or a frame-loop timer is due, so an idle
// window costs next to nothing.
class FramePacer {
 public:
  explicit FramePacer(GLFWwindow* window) : last_frame_(Clock::now()), active_until_(last_frame_ + kSettleTime) {
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const double rate = mode && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshRate;
    frame_period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    watch_input(window);
  }

  // Returns when the next frame is due, with the window's events gathered.
  void wait(bool busy, Clock::time_point next_timer) {
    const auto now = Clock::now();
    if (busy || now < active_until_) {
      // Where the buffer swap does not wait for the display (a virtual display), keep its pace here.
      std::this_thread::sleep_until(last_frame_ + frame_period_);
      glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(std::max(std::chrono::duration<double>(next_timer - now).count(), 0.001));
    }
    last_frame_ = Clock::now();
  }

  // Whether the window's contents were lost (uncovered, resized) since the last call: the next
  // frame must be presented even if its picture is unchanged.
  bool take_repaint() { return std::exchange(repaint_, false); }

  // Called with the paths of files and folders dropped onto the window, on the main thread.
  void on_drop(std::function<void(const PathList&)> handler) { drop_handler_ = std::move(handler); }

 private:
  void note_input() { active_until_ = Clock::now() + kSettleTime; }

  static FramePacer& of(GLFWwindow* window) { return *static_cast<FramePacer*>(glfwGetWindowUserPointer(window)); }
  static void on_input(GLFWwindow* window) { of(window).note_input(); }
  static void on_paths_dropped(GLFWwindow* window, int count, const char** paths) {
    on_input(window);
    if (!of(window).drop_handler_) return;
    // The platform hands file names as bytes; kept as they are.
    of(window).drop_handler_(PathList(paths, paths + std::max(count, 0)));
  }
  static void on_repaint(GLFWwindow* window) {
    of(window).repaint_ = true;
    of(window).note_input();
  }

  // Installed before the GUI's own handlers, which pass every event on to these.
  void watch_input(GLFWwindow* window) {
    glfwSetWindowUserPointer(window, this);
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { on_input(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { on_input(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { on_input(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { on_input(w); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { on_input(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { on_input(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { on_input(w); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { on_repaint(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { on_repaint(w); });
    glfwSetDropCallback(window, on_paths_dropped);
  }

  Clock::duration frame_period_{};
  Clock::time_point last_frame_;
  Clock::time_point active_until_;
  bool repaint_ = true;
  std::function<void(const PathList&)> drop_handler_;
};

// The window described by `conf`, with a current OpenGL 3.3 core context; nothing when there is no
// display or no such OpenGL.
GLFWwindow* open_window(const WindowConf& conf) {
  if (!glfwInit()) return nullptr;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);  // the only way to a core profile on macOS
  glfwWindowHint(GLFW_SAMPLES, conf.sample_count);
  glfwWindowHint(GLFW_RESIZABLE, conf.resizable ? GLFW_TRUE : GLFW_FALSE);
  // Shown once its icons are set: a bad icon ends the process before anything appears.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, conf.high_dpi ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, conf.high_dpi ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(conf.width, conf.height, conf.title.c_str(),
                                        conf.fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
  if (!window) return nullptr;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

void set_icons(GLFWwindow* window, std::vector<IconImage> icons) {
  std::vector<GLFWimage> images;
  for (IconImage& icon : icons) images.push_back(GLFWimage{icon.size, icon.size, icon.rgba.data()});
  glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

DisplayScale display_scale(GLFWwindow* window) {
  float content_scale = 1.0f;
  glfwGetWindowContentScale(window, &content_scale, nullptr);
  int width = 0;
  int framebuffer_width = 0;
  glfwGetWindowSize(window, &width, nullptr);
  glfwGetFramebufferSize(window, &framebuffer_width, nullptr);
  const float pixels_per_coordinate = width > 0 ? static_cast<float>(framebuffer_width) / width : 1.0f;
  return DisplayScale{content_scale / pixels_per_coordinate, pixels_per_coordinate};
}

// Ends the GUI and closes the window, so that a process may open another (the tests do).
class WindowSession {
 public:
  explicit WindowSession(GLFWwindow* window) : window_(window) {}
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;
  ~WindowSession() {
    set_main_queue_waker(nullptr);
    if (ImGui::GetCurrentContext()) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
    }
    // GLFW stays initialised: terminating it unloads the GL driver, whose allocations for the
    // process's life would then look like leaks, and a later run_app initialises it again at no cost.
    glfwDestroyWindow(window_);
  }

 private:
  GLFWwindow* window_;
};

void set_up_gui(GLFWwindow* window) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the window keeps nothing between runs
  set_up_look(display_scale(window));
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 150");
}

// Builds the GUI and puts it on screen. Rendering costs far more than building (a software
// renderer takes milliseconds per frame), so a picture equal to the one on screen is not drawn again.
class FramePresenter {
 public:
  void frame(GLFWwindow* window, State& state, WindowViews& views, bool repaint) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    render_state(state, views);
    ImGui::Render();
    const std::uint64_t picture = picture_fingerprint(*ImGui::GetDrawData());
    if (!repaint && picture == on_screen_) return;
    on_screen_ = picture;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }

 private:
  std::optional<std::uint64_t> on_screen_;
};

// Whether a task the window lists is running: its progress changes the picture. Silent tasks (the
// folder scans above all) change it only when the task runner collects them, on a timer.
bool shown_task_running(const State& state) {
  return std::ranges::any_of(state.tasks, [](const auto& task) { return !task->silent() && task->is_running(); });
}

// A notification for each long task that ended while the user looked elsewhere; a notifier that
// cannot be started leaves the history as the only record.
void notify_outcomes(GLFWwindow* window, const State& state, OutcomeNotifier& notifier) {
  const bool focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
  for (const TaskOutcome& row : notifier.take_due(state.history, focused))
    static_cast<void>(platform::show_notification("Orvane File Sorter", outcome_line(row)));
}

void frame_loop(GLFWwindow* window, const FrameLoopHooks& hooks, const std::function<void(State&)>& start_up) {
  State state;
  state.ready_made_tasks = user_accessible_tasks();
  WindowViews views;
  start_up(state);
  FrameTimers timers(Clock::now());
  FramePacer pacer(window);
  // A refused drop leaves its reason in the history.
  pacer.on_drop([&state](const PathList& dropped) { static_cast<void>(queue_dropped_paths(state, dropped)); });
  FramePresenter presenter;
  OutcomeNotifier notifier;
  set_up_gui(window);
  while (!glfwWindowShouldClose(window)) {
    pacer.wait(shown_task_running(state) || window_slate().on_screen() || views.clocks.report.solving(), timers.next_due());
    drain_main_queue();
    timers.run_due(state, Clock::now());
    notify_outcomes(window, state, notifier);
    presenter.frame(window, state, views, pacer.take_repaint());
    if (hooks.after_frame && !hooks.after_frame(state)) break;
  }
}

}  // namespace

int run_app(std::span<const std::uint8_t> icon_png, const FrameLoopHooks& hooks) {
  const std::function<void(State&)> start_up = hooks.begin_start_up();
  // Decoding and resizing the icon is the slowest work before the window opens, so it runs while the
  // window opens.
  std::future<std::vector<IconImage>> icons =
      std::async(std::launch::async, [icon_png] { return window_icons(decode_icon(icon_png)); });
  GLFWwindow* window = open_window(window_conf());
  if (!window) {
    const char* reason = nullptr;
    glfwGetError(&reason);
    std::fprintf(stderr, "failed to open the window: %s\n", reason ? reason : "unknown reason");
    glfwTerminate();
    return EXIT_FAILURE;
  }
  const WindowSession session(window);
  std::vector<IconImage> decoded;
  // An icon that cannot be decoded is reported ("Failed to decode icon") before the crash-report
  // box exists, and ends the run before the window shows.
  if (!run_guarded("the start-up", [&] { decoded = icons.get(); })) return EXIT_FAILURE;
  set_icons(window, std::move(decoded));
  glfwShowWindow(window);
  bind_main_thread();
  // A job queued while the loop idles (a dialog of the update check) is run at once.
  set_main_queue_waker([] { glfwPostEmptyEvent(); });
  hooks.install_crash_report();
  return run_guarded("the main thread", [&] { frame_loop(window, hooks, start_up); }) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace orvane
