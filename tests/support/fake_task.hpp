#pragma once
// A task for driving the task runner in tests: it borrows the new-files list, waits on a gate
// on its worker thread, then hands the list back with one path added (one file of 1000 bytes
// handled), fails, or aborts.

#include <future>
#include <string>

#include "tasks/task.hpp"

namespace orvane::testing {

enum class FakeOutcome { HandBack, ReturnError, Abort, Throw };

class FakeTask : public WorkerTask<PathList> {
 public:
  explicit FakeTask(std::string name, FakeOutcome outcome = FakeOutcome::HandBack, int chained = 0)
      : name_(std::move(name)), outcome_(outcome), chained_(chained), gate_(release_.get_future().share()) {}

  // Lets the worker thread finish.
  void release() { release_.set_value(); }

  std::string get_name() const override { return name_; }
  bool silent() const override { return silent_; }
  // A background task, as the folder scans are.
  void make_silent() { silent_ = true; }

  Status attempt_run(State& state) override {
    if (!state.new_files.available()) return fail("not all of the values are available");
    auto files = state.new_files.depopulate(id);
    if (!files) return fail(files.error());
    progress = TaskProgress::started_now(3);
    announce_start();
    launch([files = std::move(*files), outcome = outcome_, gate = gate_,
            name = name_](TaskProgress& progress) mutable -> Result<PathList> {
      gate.wait();
      progress.advance(2);
      if (outcome == FakeOutcome::ReturnError) return fail(Error("disk gone").context("scan failed"));
      if (outcome == FakeOutcome::Abort) fatal("worker gave up");
      if (outcome == FakeOutcome::Throw) throw std::runtime_error("unexpected");
      files.push_back("/from/" + name);
      progress.count_file(1000);
      return files;
    });
    return {};
  }

  std::vector<std::unique_ptr<Task>> chain_tasks() const override {
    std::vector<std::unique_ptr<Task>> chain;
    for (int i = 0; i < chained_; ++i) {
      auto follow_up = std::make_unique<FakeTask>(name_ + "/" + std::to_string(i));
      follow_up->release();
      chain.push_back(std::move(follow_up));
    }
    return chain;
  }

 protected:
  Status hand_back(State& state, PathList&& files) override { return state.new_files.populate(std::move(files)); }

 private:
  std::string name_;
  FakeOutcome outcome_;
  int chained_;
  bool silent_ = false;
  std::promise<void> release_;
  std::shared_future<void> gate_;
};

}  // namespace orvane::testing
