#pragma once
// A card or folder an import copies, known by what identifies it: its file system's UUID and label
// and its device's serial where the system gives them, and always a fingerprint of its file list,
// so that a folder and a card without a serial are told apart too. What the journal knows of a
// card is what earlier imports copied of it, file by file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/platform.hpp"
#include "store/journal.hpp"

namespace orvane {

// One file of a card as it is now.
struct CardFile {
  std::filesystem::path file;
  std::string relative;  // below the card's root, with "/" between names
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
};

// A card as it is now.
struct Card {
  std::filesystem::path root;
  std::string name;  // the folder's own name, "A001"
  platform::VolumeIdentity volume;
  std::string fingerprint;
  std::vector<CardFile> files;  // in the order given; one that cannot be looked at is left out
};

// `root` and its `files` (those found below it) as they are now. A folder that is not a file
// system's mount point has no UUID, label or serial of its own: those of the disk it lies on
// would make every folder on that disk one card.
Card identify_card(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

// What the journal keeps of `card` for import run `run`.
store::CardRecord card_record(const Card& card, std::int64_t run);

// "card A001 (NO NAME, 1A2B-3C4D)": the card's name with its label and UUID where it has them.
std::string card_title(const store::CardRecord& card);

// Whether `earlier` may be the card `now` is by what identifies it: the same UUID (and serial,
// where both have one) where both have a UUID, else the same name and label. Two cards alike in
// those are told apart by their files (CardHistory).
bool may_be_same_card(const store::CardRecord& earlier, const Card& now);

// A copy an earlier import made of a card's file, as its row in the journal keeps it.
struct CardCopy {
  std::int64_t run = 0;
  store::FileRecord row;
  bool backup = false;  // a backup's copy; otherwise the working copy in the input folder
};

// What earlier imports of a card copied: each of its files by its path below the card.
struct CardHistory {
  std::vector<store::CardRecord> imports;  // the imports of this card, oldest first
  std::map<std::string, std::vector<CardCopy>> copies;

  // The copies made of `file` as it is now (its size and modification time as then) that no undo
  // took back.
  std::vector<CardCopy> copies_of(const CardFile& file) const;
  bool empty() const { return imports.empty(); }
};

// The imports in `journal` of the card `now` is: those it may be by its identity whose files
// include one of its files as it is now, or, for a card with a UUID, any with that UUID.
Result<CardHistory> card_history(store::Journal& journal, const Card& now);

// The row of a backup copy says so in its entry; a working copy's entry is empty.
inline constexpr std::string_view kBackupCopyEntry = "backup";

}  // namespace orvane
