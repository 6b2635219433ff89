#include "engine/cards/card_identity.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "io/file_system.hpp"
#include "io/hasher.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string relative_text(const fs::path& file, const fs::path& root) {
  return file.lexically_relative(root).generic_string();
}

// The hash of each file's path, size and modification time, in the order of their paths: the
// same list gives the same fingerprint whatever order the file system lists it in.
std::string fingerprint_of(std::vector<CardFile> files) {
  std::ranges::sort(files, {}, &CardFile::relative);
  auto hasher = Hasher::create(HashKind::Xxh64);
  for (const CardFile& file : files) {
    const std::string line = fmt::format("{}\n{}\n{}\n", file.relative, file.size, file.modified_ns);
    hasher->update(line.data(), line.size());
  }
  return "xxh64:" + hasher->hex_digest();
}

bool same_file_as_then(const CardFile& file, const store::FileRecord& row) {
  return row.size == file.size && row.modified_ns == file.modified_ns;
}

// Whether `root` is where a file system is mounted: only then are its UUID, label and serial the
// card's own, not those of the disk a folder lies on.
bool is_mount_point(const fs::path& root) {
  const auto here = platform::identify_file(root);
  const auto above = platform::identify_file(root / "..");
  return here && above && (here->device != above->device || here->inode == above->inode);
}

}  // namespace

Card identify_card(const fs::path& root, const std::vector<fs::path>& files) {
  Card card{root, lossy_utf8(root.filename().native()), {}, {}, {}};
  if (is_mount_point(root)) card.volume = platform::volume_identity(root);
  for (const fs::path& file : files) {
    const auto stat = platform::stat_regular_file(file);
    if (stat) card.files.push_back({file, relative_text(file, root), stat->size, stat->modified_ns});
  }
  card.fingerprint = fingerprint_of(card.files);
  return card;
}

store::CardRecord card_record(const Card& card, std::int64_t run) {
  return {run,          card.root.native(), card.name, card.volume.uuid, card.volume.label, card.volume.serial,
          card.fingerprint, static_cast<std::int64_t>(card.files.size())};
}

std::string card_title(const store::CardRecord& card) {
  std::vector<std::string> identity;
  for (const std::string* part : {&card.label, &card.uuid})
    if (!part->empty()) identity.push_back(*part);
  if (identity.empty()) return fmt::format("card {}", card.name);
  return fmt::format("card {} ({})", card.name, fmt::join(identity, ", "));
}

bool may_be_same_card(const store::CardRecord& earlier, const Card& now) {
  const platform::VolumeIdentity& volume = now.volume;
  if (!earlier.uuid.empty() || !volume.uuid.empty())
    return earlier.uuid == volume.uuid &&
           (earlier.serial.empty() || volume.serial.empty() || earlier.serial == volume.serial);
  return earlier.name == now.name && earlier.label == volume.label;
}

std::vector<CardCopy> CardHistory::copies_of(const CardFile& file) const {
  std::vector<CardCopy> found;
  const auto rows = copies.find(file.relative);
  if (rows == copies.end()) return found;
  for (const CardCopy& copy : rows->second)
    if (copy.row.state == store::FileState::done && same_file_as_then(file, copy.row)) found.push_back(copy);
  return found;
}

Result<CardHistory> card_history(store::Journal& journal, const Card& now) {
  auto cards = journal.cards();
  if (!cards) return fail(cards.error());
  std::set<std::pair<std::string, std::int64_t>> on_card_now;  // path, size: what the rows are matched by first
  for (const CardFile& file : now.files) on_card_now.emplace(file.relative, file.size);
  CardHistory history;
  for (const store::CardRecord& card : *cards) {
    if (!may_be_same_card(card, now)) continue;
    auto rows = journal.files(card.run);
    if (!rows) return fail(rows.error());
    std::map<std::string, std::vector<CardCopy>> copies;
    bool shares_a_file = false;
    for (store::FileRecord& row : *rows) {
      if (!lies_below(fs::path(row.source), fs::path(card.root))) continue;
      std::string relative = relative_text(row.source, card.root);
      shares_a_file = shares_a_file || on_card_now.contains({relative, row.size});
      const bool backup = row.entry == kBackupCopyEntry;
      copies[std::move(relative)].push_back({card.run, std::move(row), backup});
    }
    // Two cards alike in all the system tells of them are told apart by their files.
    if (card.uuid.empty() && !shares_a_file) continue;
    history.imports.push_back(card);
    for (auto& [relative, made] : copies) {
      auto& kept = history.copies[relative];
      kept.insert(kept.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }
  }
  return history;
}

}  // namespace orvane
