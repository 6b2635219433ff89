#pragma once
// A streaming JSON writer. Saved-value files are written through it instead of through a
// document tree: a timeline of 100,000 entries would otherwise build half a million small
// objects on the frame loop's thread at every hand-back.
//
// Pretty output (indent > 0): one element or member per line, `indent` spaces per level,
// ": " after a key, "[]" and "{}" for empty containers, no trailing newline.
// Compact output (indent 0): no whitespace at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class JsonWriter {
 public:
  explicit JsonWriter(int indent = 2) : indent_(indent) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  // Text that is not valid UTF-8 is written with U+FFFD for every invalid byte.
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(bool flag);
  // The shortest text that reads back as the same double; null for one JSON cannot hold (NaN, inf).
  JsonWriter& decimal(double number);
  // The number, or null without one.
  JsonWriter& decimal(const std::optional<double>& number);
  JsonWriter& value_or_null(const std::optional<std::string>& text);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  struct Level {
    bool is_object;
    std::size_t count = 0;
  };
  void before_item();
  void new_line(std::size_t depth);
  void begin(char open, bool is_object);
  void end(char close);
  void write_string(std::string_view text);

  int indent_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// Paths are written as strings; bytes that are not valid UTF-8 become U+FFFD.
void write_json(JsonWriter& writer, const std::filesystem::path& path);
void write_json(JsonWriter& writer, const std::vector<std::filesystem::path>& paths);

// The JSON text of any value that has a write_json overload.
template <class T>
std::string json_text(const T& value, int indent = 2) {
  JsonWriter writer(indent);
  write_json(writer, value);
  return writer.text();
}

}  // namespace orvane
