#pragma once
// A value a view shows, gathered off the frame loop's thread: the frame keeps drawing the newest
// value gathered while the next one is gathered on a thread of its own.

#include <chrono>
#include <future>
#include <optional>
#include <utility>

namespace orvane {

template <class T>
class Gathered {
 public:
  Gathered() = default;
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;
  // Waits for a gathering under way: its job may use what its owner lends it.
  ~Gathered() { wait(); }

  // Starts gathering with `job`, a callable giving a T, unless a gathering is under way; whether
  // it started.
  template <class Job>
  bool start(Job&& job) {
    take_finished();
    if (pending_.valid()) return false;
    pending_ = std::async(std::launch::async, std::forward<Job>(job));
    return true;
  }

  // The newest value gathered, taken out; nothing when none has ended since the last take.
  std::optional<T> take() {
    take_finished();
    return std::exchange(latest_, std::nullopt);
  }

  // The newest value gathered; nothing before the first gathering has ended.
  const std::optional<T>& latest() {
    take_finished();
    return latest_;
  }

  bool gathering() const { return pending_.valid(); }

  // Returns once the gathering under way, if any, has ended, its value taken in.
  void wait() {
    if (pending_.valid()) latest_ = pending_.get();
  }

 private:
  void take_finished() {
    if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      latest_ = pending_.get();
  }

  std::future<T> pending_;
  std::optional<T> latest_;
};

}  // namespace orvane
