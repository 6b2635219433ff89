#pragma once
// The processed file name, "DEVICE_ID{label}TIMESTAMP{ms}-{stem}.{extension}": the name a file
// gets when processing moves it to the unsorted folder ("CAMERA_ID" in place of "DEVICE_ID" for a
// camera whose identity reads as a number). Its writer, its readers and the recovery of the
// original name live here together.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/timeline/data_entry.hpp"

namespace orvane {

// The processed name of `former` for a file of `device` created at `created_ms`, its stem cut so
// that the name fits kMaxNameBytes.
std::string processed_file_name(const DeviceId& device, std::uint64_t created_ms, const std::filesystem::path& former);

// The device a processed name states: the text between "DEVICE_ID" and the first "TIMESTAMP"
// after it, white space trimmed, a number as a numbered device; after "CAMERA_ID", a camera
// whatever its text. Only a UTF-8 stem is read.
std::optional<DeviceId> device_from_processed_name(const std::filesystem::path& file);

// The capture time a processed name states: the digits between the first "TIMESTAMP" and the
// "-" after it. Only a UTF-8 stem is read.
std::optional<std::uint64_t> time_from_processed_name(const std::filesystem::path& file);

// The name a file had before processing gave it its processed name: the text after the first
// "-" that follows the first "TIMESTAMP" of its name. Other names, and names that would recover
// to nothing, ".", or "..", are kept whole.
std::filesystem::path recovered_file_name(const std::filesystem::path& file);

}  // namespace orvane
