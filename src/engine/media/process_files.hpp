#pragma once
// From pictures and metadata texts to timeline entries: the payloads of the QR codes that
// code-showing devices display (settings lines and clock codes), and the analysis of one
// input file through the external tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "engine/timeline/data_entry.hpp"
#include "tools/command_pool.hpp"

namespace orvane {

// One settings line `device,clock,key,value`: the fact on the showing device's clock.
// `renameDevice` is accepted only when the filming device is known, since it renames that device.
Result<TimelineEntry> parse_settings_line(std::string_view line, const std::optional<DeviceId>& filming_device);

// Every accepted line of a settings text, in line order; rejected lines are skipped.
// Lines end in "\n" or "\r\n".
std::vector<TimelineEntry> parse_settings_text(std::string_view text, const std::optional<DeviceId>& filming_device);

// A clock code `clock-device`: the showing device's reading and its number; nothing unless both
// are decimal numbers in range.
std::optional<DeviceTime> parse_clock_code(std::string_view text);

// The time of a picture on the filming device's clock: base_ms plus the offset in whole
// milliseconds (single-precision product, halves away from zero, negative or NaN as 0).
std::uint64_t picture_time_ms(std::uint64_t base_ms, float offset_seconds);

// Turns the decoded texts of one picture, in detection order, into entries appended to `out`:
// the first settings code wins outright; otherwise all clock codes together give one clock
// link between the showing device and the filming device at `picture_ms`.
void append_code_entries(std::span<const std::string> texts, const DeviceId& device, std::uint64_t picture_ms,
                         std::vector<TimelineEntry>& out);

// Finds the QR codes in one 8-bit grey picture (row by row, at least width x height bytes)
// and appends the entries they give to `out`. `base_ms` is the file's creation time on the
// filming device's clock and `offset_seconds` the picture's place in the file (0 for a still).
// Never fails: pictures that are too small for their size or show no usable code add nothing.
void process_raw_data(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::vector<TimelineEntry>& out, const DeviceId& device, std::uint64_t base_ms,
                      float offset_seconds);

// The kind of media processing reads `file` as: a video when its lower-cased extension is in
// FFmpeg's format list, else a still; nothing when FFmpeg cannot even list its formats.
std::optional<MediaKind> media_kind_of(const std::filesystem::path& file);

// Every entry one input file yields, in the order found. A metadata text (extension `txt` or `csv`,
// exactly) is read as settings lines; any other file needs a creation time and a device from its
// metadata and is then read as the kind media_kind_of gives, which its clock links carry.
// Advances `progress` by one for every file that has a name and an extension.
// An error means only that this file yields nothing; the exception is an FFmpeg that cannot even
// list its formats, which ends the whole run as a fatal error. What the user should hear about the
// file's timecode (a jump in its LTC, a start timecode refused) is added to `notes`, each line
// beginning with the file's name.
Result<std::vector<TimelineEntry>> attempt_process_file(const std::filesystem::path& path, TaskProgress progress,
                                                        const SharedCommandPool& command_pool,
                                                        std::vector<std::string>* notes = nullptr);

}  // namespace orvane
