#pragma once
// One ExifTool process kept running in its stay-open mode (`exiftool -stay_open True -@ -`), so
// that each request costs a round trip instead of a Perl start-up.
//
// Requests travel as lines of ExifTool's argument stream, which cannot carry every text: a line
// break would split one argument into several (smuggling in options), and ExifTool alters lines
// that begin with white space or "#". Such an argument is never written; the request fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace orvane {
namespace store {
class FileReplies;
}

class ExifTool {
 public:
  // Starts `exiftool` found through PATH; fails with the reason it could not be started. With a
  // `config`, ExifTool reads that configuration (tag definitions) in place of the user's own.
  static Result<ExifTool> start(const std::filesystem::path& config = {});
  // Whether `exiftool` starts as start() starts it. The process is killed at once, before it has
  // loaded: waiting for it to leave stay-open mode would cost a presence check most of its time.
  static bool can_start();

  ExifTool(ExifTool&&) noexcept;
  ExifTool& operator=(ExifTool&&) noexcept;
  // Asks ExifTool to leave stay-open mode and reaps it; one that does not end promptly is killed.
  ~ExifTool();

  // Sends one request (the arguments, one per line) and returns what ExifTool printed to standard
  // output for it. Anything ExifTool printed to standard error fails the request with that text.
  // Requests from several threads are served one after the other.
  Result<std::string> execute(const std::vector<std::string>& args);

  // The same request, answered by what ExifTool printed to standard output alone: messages on
  // standard error (a warning about a damaged file, say) do not fail it, as they do not fail a
  // one-off `exiftool` run. Fails only when the request cannot be made or ExifTool stops.
  Result<std::string> standard_output(const std::vector<std::string>& args);

  // The first object of ExifTool's JSON reply to `-json -TAG... FILE`, without its "SourceFile"
  // (the path asked with, which a move changes). The last reply is kept: asking again for the same
  // tags of the same, unchanged file costs no request. With remember_in, every reply is also found
  // in and kept in those replies, whichever process asked and under whichever path.
  Result<nlohmann::json> read_tags(const std::filesystem::path& file, std::span<const std::string_view> tags);

  // read_tags for many files, in their order: the files not remembered are asked about in one
  // request. A file the shared request did not answer cleanly (not found, not readable) is asked
  // about alone, so that each answer is the one read_tags gives.
  std::vector<Result<nlohmann::json>> read_tags_of_files(std::span<const std::filesystem::path> files,
                                                         std::span<const std::string_view> tags);

  // Finds and keeps read_tags' replies in `replies` from now on, shared with other processes.
  void remember_in(std::shared_ptr<store::FileReplies> replies);

  // Requests sent to this process so far, each one round trip.
  std::uint64_t request_count() const;

  // Whether the process has stopped answering: every later request fails, so it is not worth keeping.
  bool has_stopped() const;

 private:
  struct Process;
  explicit ExifTool(std::unique_ptr<Process> process);
  std::unique_ptr<Process> process_;
};

// `file` as an ExifTool argument: a relative path gets "./" in front, so a name beginning with
// "-" or "#" is never read as an option or a comment. Fails for an empty path.
Result<std::string> exiftool_file_argument(const std::filesystem::path& file);

// What one stay-open request's answer held on each output stream.
struct ExifToolAnswer {
  std::string out;
  std::string err;
};

// One stay-open request's answer, from both output streams as read so far: once each ends with
// the line "{readyN}" of request N, what each held before it. Nothing while either is incomplete.
std::optional<ExifToolAnswer> exiftool_framed_reply(std::string_view out, std::string_view err,
                                                    std::uint64_t request);

// The answer's standard output, or a failure with the text standard error held (any but white
// space fails it).
Result<std::string> strict_output(const ExifToolAnswer& answer);

// The first object of a `-json` reply, the one of the one file asked about.
Result<nlohmann::json> first_reply_object(std::string_view output);

// The JSON member under which ExifTool answers `tag`: the name after any group prefix
// ("Keys:CreationDate" is answered as "CreationDate"), without the "#" that asks for its value
// as a number ("Duration#" is answered as "Duration").
std::string_view exiftool_member_name(std::string_view tag);

}  // namespace orvane
