#pragma once
// ASC MHL v2.0 histories: the "ascmhl" folder inside a copied folder, with one generation file
// per import and the chain file that names each generation by its C4 id, so that whoever
// receives the folder next can check every file against the hashes taken when it was copied.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "io/hasher.hpp"

namespace orvane {

inline constexpr std::string_view kHistoryFolderName = "ascmhl";

// Whether a folder of this name holds a history: "ascmhl", or a history written beside an
// unreadable one ("ascmhl (1)", ...). Such folders are nobody's media.
bool is_history_folder_name(std::string_view name);

// The C4 id of `bytes`: "c4" and the SHA-512 digest in base 58, 90 characters in all.
std::string c4_id(std::string_view bytes);

// One file as a generation records it.
struct MhlEntry {
  std::string path;  // relative to the copied folder, '/' between names
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
  HashKind kind = HashKind::Xxh64;
  std::string hash;
};

struct MhlGeneration {
  unsigned sequence = 0;
  std::filesystem::path file;
  std::vector<MhlEntry> entries;  // those whose hash is of a kind this program knows
};

// One generation as the chain file lists it.
struct MhlChainLink {
  unsigned sequence = 0;
  std::string path;  // the generation file's name inside the history folder
  std::string c4;
};

// The text of a chain file and of a generation file. Both come from other people's disks: a
// generation named outside the history folder, or a file recorded outside the copied folder,
// makes the text unreadable rather than a way out of the folder.
Result<std::vector<MhlChainLink>> parse_chain(std::string_view bytes);
Result<std::vector<MhlEntry>> parse_generation(std::string_view bytes);

// The newest history of `copied_folder` that can be read whole, oldest generation first: its
// "ascmhl" folder, or the replacement started last beside it once it could not be read. Empty
// when it has none; an error when none can be read whole (a file missing, not ASC MHL, or not
// matching its C4 id in the chain).
Result<std::vector<MhlGeneration>> read_history(const std::filesystem::path& copied_folder);

struct AppendedGeneration {
  std::filesystem::path file;
  // When the history could not be read, at this import or an earlier one: what happened to it
  // and where the generations go.
  std::optional<std::string> notice;
};

// Writes the next generation of `copied_folder`'s history, holding `entries` (action "verified"
// for a file an earlier generation has with the same hash, else "original"), and adds it to the
// chain of the history read_history reads. When none can be read, they are left as they are and
// a replacement starts beside them, numbered after each of them: later generations go on in it,
// so one damaged history costs one replacement rather than one per import. Files of the folder the
// transfer could not copy are named in the generation's creator comment, each with its reason.
Result<AppendedGeneration> append_generation(const std::filesystem::path& copied_folder,
                                             const std::vector<MhlEntry>& entries,
                                             std::chrono::system_clock::time_point now,
                                             const std::vector<std::string>& not_copied = {});

// What a folder holds against the newest record of each file in its history.
struct HistoryCheck {
  std::vector<std::string> matched, missing, changed, added;
  bool all_match() const { return missing.empty() && changed.empty() && added.empty(); }
};

// Hashes every file `copied_folder`'s history records and lists the files that match, are
// missing or changed, and those below the folder that no generation records. A folder below it
// with a history of its own is left to that history, whatever this one records there.
Result<HistoryCheck> check_history(const std::filesystem::path& copied_folder);

// Checks every file below `folder` against the nearest history enclosing it (a backup folder's
// own, or that of a folder copied into it, at any depth); files no history encloses count as
// added. Paths are relative to `folder`, each list in path order. An error when no history is
// there at all, or when none of a folder's histories can be read.
Result<HistoryCheck> check_histories_below(const std::filesystem::path& folder);

}  // namespace orvane
