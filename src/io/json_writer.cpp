/*
 * Builds JSON text by appending to one string, with a stack of open containers in place of a
 * document tree. Keys, values and opening brackets pass through `before_item`, which decides from
 * that stack and the `after_key_` flag whether a comma and a line break come first. The nesting is
 * the caller's to get right: each begin needs its matching end, and in an object a key comes
 * before its value.
 */
#include "io/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace orvane {

void JsonWriter::new_line(std::size_t depth) {
  if (indent_ <= 0) return;
  out_ += '\n';
  out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

// A value right after its key takes neither comma nor line break, since the key already took them
// and was counted as the member. Elsewhere the level's count decides: in a compact array of 1 and
// 2, the count is 0 before the 1 and 1 before the 2, giving "[1,2]". At the top level nothing is
// added.
void JsonWriter::before_item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (levels_.back().count++ > 0) out_ += ',';
  new_line(levels_.size());
}

void JsonWriter::begin(char open, bool is_object) {
  before_item();
  out_ += open;
  levels_.push_back(Level{is_object});
}

// Needs an open container. The count is read before the pop discards it, and the line break comes
// after, so the bracket lines up with the line that opened it.
void JsonWriter::end(char close) {
  const bool had_items = levels_.back().count > 0;
  levels_.pop_back();
  if (had_items) new_line(levels_.size());
  out_ += close;
}

JsonWriter& JsonWriter::begin_object() {
  begin('{', true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  end('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  begin('[', false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  end(']');
  return *this;
}

// Unlike `value`, this writes the name without a UTF-8 check, so the caller must pass valid text.
JsonWriter& JsonWriter::key(std::string_view name) {
  before_item();
  write_string(name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_item();
  if (is_valid_utf8(text)) {
    write_string(text);
  } else {
    write_string(lossy_utf8(text));
  }
  return *this;
}

JsonWriter& JsonWriter::decimal(double number) {
  before_item();
  if (!std::isfinite(number)) {
    out_ += "null";
    return *this;
  }
  // Negative zero reads back as the whole number 0: it is written as that.
  if (number == 0.0) number = 0.0;
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::decimal(const std::optional<double>& number) { return number ? decimal(*number) : null(); }

JsonWriter& JsonWriter::value_or_null(const std::optional<std::string>& text) { return text ? value(*text) : null(); }

JsonWriter& JsonWriter::null() {
  before_item();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  before_item();
  // The largest 64-bit number has 20 digits, so the buffer always suffices.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_item();
  out_ += flag ? "true" : "false";
  return *this;
}

void write_json(JsonWriter& writer, const std::filesystem::path& path) { writer.value(path.native()); }

void write_json(JsonWriter& writer, const std::vector<std::filesystem::path>& paths) {
  writer.begin_array();
  for (const auto& path : paths) writer.value(path.native());
  writer.end_array();
}

void JsonWriter::write_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through as plain text instead of comparing
    // below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out_.append(text.substr(plain_start, i - plain_start));
    plain_start = i + 1;
    switch (byte) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xF];
    }
  }
  out_.append(text.substr(plain_start));
  out_ += '"';
}

}  // namespace orvane
