#pragma once
// A slot for one working value of the application state. It lends the value to one task at a
// time, keeps a copy while it is lent, saves the value each time it is handed back, and gives
// the copy back when the borrower has gone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "core/project_dirs.hpp"
#include "io/json_writer.hpp"

namespace orvane {

using TaskIds = std::unordered_set<std::uint64_t>;

// The type-independent view the state's restore pass works through.
class ValueHolderExt {
 public:
  virtual ~ValueHolderExt() = default;
  virtual bool available() const = 0;
  virtual void restore_if_dropped(const TaskIds& live_ids) = 0;
};

template <class T>
class ValueHolder final : public ValueHolderExt {
 public:
  // `label` names the saved-value file `<label>.json`.
  ValueHolder(std::string label, T value) : label_(std::move(label)), value_(std::move(value)) {}

  bool available() const override { return !borrower_.has_value(); }

  // Lends the value to `borrower`, keeping a copy.
  Result<T> depopulate(std::uint64_t borrower) {
    if (borrower_) return fail(fmt::format("The value is being used by: tasl:{}", *borrower_));
    borrower_ = borrower;
    return T(value_);
  }

  // Lends a value whose availability the caller has just checked; anything else is a fault.
  T borrow(std::uint64_t borrower) {
    auto value = depopulate(borrower);
    if (!value) fatal(value.error().message());
    return std::move(*value);
  }

  // Hands a value back and saves it to its file; fails without changing the holder when the
  // file cannot be written, or when the holder is not lent (the file is still rewritten).
  Status populate(T value) {
    if (auto saved = write_saved_value(label_, json_text(value)); !saved) return saved;
    if (!borrower_) return fail("value is already populated");
    value_ = std::move(value);
    borrower_.reset();
    return {};
  }

  void restore_if_dropped(const TaskIds& live_ids) override {
    if (borrower_ && !live_ids.contains(*borrower_)) borrower_.reset();
  }

  // The value when populated, the copy kept while it is lent.
  const T& peek() const { return value_; }

  // The value to change in place; nothing while it is lent.
  T* value_if_available() { return borrower_ ? nullptr : &value_; }

  std::optional<std::uint64_t> borrower() const { return borrower_; }
  const std::string& label() const { return label_; }

 private:
  std::string label_;
  T value_;  // while lent, this is the copy taken when the value was lent
  std::optional<std::uint64_t> borrower_;
};

}  // namespace orvane
