// The least a Dear ImGui window can do: the application's window (same title, size, OpenGL context
// and sampling) with one empty frame drawn, then nothing until it is closed. bench/app_bench starts
// it in turns with the application, so that the application's start-up is measured against what
// the libraries, the driver and the display take anyway. It shares only the window's configuration
// and repeats the application's few window and drawing calls rather than share them: the baseline
// must carry none of the application's own start-up.

#include <cstdlib>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app/window_conf.hpp"

int main() {
  const orvane::WindowConf conf = orvane::window_conf();
  if (!glfwInit()) return EXIT_FAILURE;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, conf.sample_count);
  glfwWindowHint(GLFW_RESIZABLE, conf.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, conf.high_dpi ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(conf.width, conf.height, conf.title.c_str(), nullptr, nullptr);
  if (!window) return EXIT_FAILURE;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 150");

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ImGui::Render();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);

  while (!glfwWindowShouldClose(window)) glfwWaitEvents();
  return EXIT_SUCCESS;
}
