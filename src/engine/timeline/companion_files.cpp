#include "engine/timeline/companion_files.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "engine/timeline/processed_name.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

bool same_in_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(std::string(a)) == ascii_lower(std::string(b));
}

// The non-empty text `name` holds in place of the pattern's "*", when it has the pattern's shape.
std::optional<std::string_view> shared_part(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  const std::string_view before = pattern.substr(0, star);
  const std::string_view after = pattern.substr(star + 1);
  if (name.size() <= before.size() + after.size()) return std::nullopt;
  if (!same_in_any_case(name.substr(0, before.size()), before) ||
      !same_in_any_case(name.substr(name.size() - after.size()), after))
    return std::nullopt;
  return name.substr(before.size(), name.size() - before.size() - after.size());
}

// Whether `name` is the media name of `pattern` with `shared` in place of its "*".
bool fits_media(std::string_view pattern, std::string_view shared, std::string_view name) {
  if (pattern.ends_with(".*")) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    name = name.substr(0, dot);
    pattern.remove_suffix(2);
  }
  const auto part = shared_part(pattern, name);
  return part && *part == shared;
}

bool companion_shaped(std::string_view name) {
  return std::ranges::any_of(kCompanionRules,
                             [&](const CompanionRule& rule) { return shared_part(rule.companion, name).has_value(); });
}

// A listed file as the rules see it: its own name, without the prefix processing gave it, and
// whether it could be a companion. Only files of one folder with one prefix pair.
struct Listed {
  std::string own;
  bool companion_shaped;
};

// The files of one place that can be media, by their names and by their stems in lower case, so
// that a companion file looks up its few candidates instead of trying every file of a large folder.
class MediaCandidates {
 public:
  MediaCandidates(const std::vector<Listed>& listed, const std::vector<std::size_t>& members) : listed_(listed) {
    for (const std::size_t i : members) {
      if (listed[i].companion_shaped) continue;
      const std::string& own = listed[i].own;
      by_name_.emplace(ascii_lower(own), i);
      if (const std::size_t dot = own.rfind('.'); dot != std::string::npos)
        by_stem_.emplace(ascii_lower(own.substr(0, dot)), i);
    }
  }

  // The media file `rule` pairs with a companion file that holds `shared` in place of its "*"; the
  // first in name order when several fit.
  std::optional<std::size_t> find(const CompanionRule& rule, std::string_view shared) const {
    const bool any_extension = rule.media.ends_with(".*");
    const std::string_view pattern = any_extension ? rule.media.substr(0, rule.media.size() - 2) : rule.media;
    const std::size_t star = pattern.find('*');
    const std::string key =
        ascii_lower(std::string(pattern.substr(0, star)) + std::string(shared) + std::string(pattern.substr(star + 1)));
    std::optional<std::size_t> found;
    const auto [first, last] = (any_extension ? by_stem_ : by_name_).equal_range(key);
    for (auto it = first; it != last; ++it)
      if (fits_media(rule.media, shared, listed_[it->second].own) &&
          (!found || listed_[it->second].own < listed_[*found].own))
        found = it->second;
    return found;
  }

 private:
  const std::vector<Listed>& listed_;
  std::multimap<std::string, std::size_t> by_name_, by_stem_;
};

}  // namespace

std::vector<MediaGroup> group_companions(const std::vector<fs::path>& files, const std::set<fs::path>& media) {
  std::vector<const fs::path*> all;
  all.reserve(files.size() + media.size());
  for (const fs::path& file : files) all.push_back(&file);
  const std::set<fs::path> listed_files(files.begin(), files.end());
  for (const fs::path& file : media)
    if (!listed_files.contains(file)) all.push_back(&file);

  std::vector<Listed> listed;
  listed.reserve(all.size());
  std::map<std::pair<fs::path, std::string>, std::vector<std::size_t>> places;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string name = all[i]->filename().native();
    std::string own = recovered_file_name(name).native();
    places[{all[i]->parent_path(), name.substr(0, name.size() - own.size())}].push_back(i);
    const bool shaped = !media.contains(*all[i]) && companion_shaped(own);
    listed.push_back({std::move(own), shaped});
  }

  std::vector<std::optional<std::size_t>> owner(all.size());
  for (const auto& [place, members] : places) {
    const MediaCandidates candidates(listed, members);
    for (const std::size_t i : members) {
      if (!listed[i].companion_shaped) continue;
      for (const CompanionRule& rule : kCompanionRules) {
        if (const auto shared = shared_part(rule.companion, listed[i].own)) owner[i] = candidates.find(rule, *shared);
        if (owner[i]) break;
      }
    }
  }

  std::vector<MediaGroup> groups;
  std::vector<std::size_t> group_of(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (owner[i]) continue;
    group_of[i] = groups.size();
    groups.push_back({*all[i], {}});
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    if (owner[i]) groups[group_of[*owner[i]]].companions.push_back(*all[i]);
  for (MediaGroup& group : groups) std::ranges::sort(group.companions);
  return groups;
}

}  // namespace orvane
