#pragma once
// The small pieces several views draw with: table cells, wrapped text and links, and the queueing
// of the tasks their buttons start.

#include <cstddef>
#include <memory>
#include <string>

#include "tasks/task.hpp"
#include "tasks/task.hpp"

namespace orvane {

// Ignores the refusal of a duplicate: a button pressed twice queues its task once.
void add_unless_listed(State& state, std::unique_ptr<Task> task);

// Sorting, like processing, is appended without the duplicate check: a second one queued while
// the first runs fails its start and is dropped, as its values are lent.
void queue_sorting(State& state);

// "12 files".
std::string files_text(std::size_t count);

// A path as the window shows it: UTF-8, whatever bytes its name holds.
std::string display_text(const Path& path);

// A hyperlink: `text` in the link colour, underlined under the mouse; true when clicked.
bool link(const std::string& text);

// `text` in the table's next column.
void text_cell(const std::string& text);

// Text that wraps at the right edge of its column.
void wrapped_text(const std::string& text);

// Wrapped `text` in the table's next column.
void wrapped_cell(const std::string& text);

// The width of a digit: the unit the tables' column widths are counted in.
float char_width();

}  // namespace orvane
