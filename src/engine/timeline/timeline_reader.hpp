#pragma once
// Reading a saved timeline back. The application never does (every start begins empty); the
// headless companion runs each step as its own process and carries the timeline between them.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "engine/timeline/timeline.hpp"

namespace orvane {

// Parses the document `write_json(JsonWriter&, const Timeline&)` writes; fails with a message
// naming what is malformed.
Result<Timeline> read_timeline_json(std::string_view text);

// The device a `time_chain_key` names.
Result<DeviceId> read_device_key(const std::string& key);

}  // namespace orvane
