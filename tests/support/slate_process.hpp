#pragma once
// The companion serving the slate page, for a test or a benchmark: started with its output in
// files, ended by its process id.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace orvane::testing {

// `orvane-cli slate` with `args`, its output in a file; ended with SIGTERM when it goes.
class SlateProcess {
 public:
  SlateProcess(const std::string& companion, std::vector<std::string> args) {
    args.insert(args.begin(), {companion, "slate"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (dir_.path() / "out").string(), err = (dir_.path() / "err").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~SlateProcess() { stop(); }

  // The address it prints for 127.0.0.1; empty when it ended first.
  std::string url() {
    const std::regex address("http://127\\.0\\.0\\.1:[0-9]+/");
    std::smatch found;
    std::string said;
    wait_until([&] {
      said = said_so_far("out");
      return std::regex_search(said, found, address) || ended();
    });
    return std::regex_search(said, found, address) ? found.str() : "";
  }
  // Its exit status once it has ended by itself (-1 while it runs).
  int wait_for_exit() {
    wait_until([&] { return ended(); });
    return exit_status_;
  }
  std::string errors() const { return said_so_far("err"); }
  // Its process id while it runs, -1 once it has ended.
  pid_t pid() const { return pid_; }
  int stop() {
    if (pid_ > 0 && !ended()) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return exit_status_;
  }

 private:
  // What it wrote to `stream` ("out", "err"); nothing before it has opened the file.
  std::string said_so_far(const char* stream) const {
    std::error_code error;
    return std::filesystem::exists(dir_.path() / stream, error) ? read_file(dir_.path() / stream) : std::string();
  }
  bool ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

}  // namespace orvane::testing
