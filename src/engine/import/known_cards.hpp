#pragma once
// The picked folders of an import as cards the journal may know: what earlier imports of each
// copied, so that an import copies only what is new and says when the card was last imported.

#include <optional>
#include <string>
#include <vector>

#include "engine/cards/card_identity.hpp"
#include "engine/import/import_files.hpp"
#include "store/journal.hpp"

namespace orvane {

// A picked folder as it is now, and what earlier imports of it copied.
struct KnownCard {
  Card card;
  CardHistory history;
  std::optional<store::RunRecord> last_run;  // the newest import of it
};

// Each picked folder of `list` as it is now, with its files, and what the journal knows of it:
// nothing where the journal cannot be read (its files are then copied as new).
std::vector<KnownCard> identify_cards(const ImportSources& list);

// `plan` without the files earlier imports of their card copied to every destination (the input
// folder, wherever processing took the working copy since, and each backup); for each card met
// before, the line that says so. An original that is to be removed keeps its place in the plan
// while its working copy is still where the import put it, which then proves it again; one whose
// copy processing took on stays on the card, and a line says how many do.
ImportPlan without_offloaded(const ImportPlan& plan, const std::vector<KnownCard>& cards, bool remove_originals,
                             std::vector<std::string>& lines);

}  // namespace orvane
