/*
 * Keeps ASC MHL histories of copied folders: appends a generation of file hashes after a copy, and
 * later checks the files on disk against what was recorded. A history is a folder holding
 * generation files and a chain file that lists them with their C4 ids, and reading goes from the
 * chain to the generations. append_generation and read_history both choose the newest history that
 * reads whole; when none does, appending starts a numbered replacement beside it. Where histories
 * are nested, a file is judged by the nearest one enclosing it.
 */
#include "io/ascmhl.hpp"

#include <openssl/evp.h>
#include <pugixml.hpp>
#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "base/version.hpp"
#include "io/file_scan.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"

namespace orvane {
namespace {

constexpr const char* kHashlistNamespace = "urn:ASC:MHL:v2.0";
constexpr const char* kDirectoryNamespace = "urn:ASC:MHL:DIRECTORY:v2.0";
constexpr const char* kChainFileName = "ascmhl_chain.xml";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// 88 is the fewest base-58 digits that hold any 512-bit number: 87 digits cover about 509.6 bits,
// 88 about 515.5.
constexpr std::size_t kC4Digits = 88;

// The date form of ASC MHL: ISO 8601 with the offset written out.
std::string mhl_date(std::chrono::system_clock::time_point time) { return utc_text(time, "%Y-%m-%dT%H:%M:%S+00:00"); }

std::string xml_text(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Checks just the root element and its namespace; what is inside is left to the caller. A missing
// root or attribute reads as an empty string in pugixml and so fails the comparison. The errors
// name no file, since only bytes are known here; about_file adds it.
Result<pugi::xml_document> parse(std::string_view bytes, const char* root, const char* xml_namespace) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) return fail(parsed.description());
  const pugi::xml_node top = document.document_element();
  if (std::string_view(top.name()) != root || std::string_view(top.attribute("xmlns").value()) != xml_namespace)
    return fail(fmt::format("not an ASC MHL {} file", root));
  return document;
}

// Whether `path` names a file inside the folder it is relative to: no root, no "..", no empty or
// "." step. Histories come from other people's disks; their paths are data, never a way out.
bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (const std::string_view step : split_text(path, '/'))
    if (step.empty() || step == "." || step == "..") return false;
  return true;
}

// `result`'s error told as `file`'s.
template <class T>
Result<T> about_file(Result<T> result, const std::filesystem::path& file) {
  if (!result) return fail(Error(lossy_utf8(file.native())).context(result.error().message()));
  return result;
}

// All or nothing: one generation that is unreadable, or whose bytes do not match, fails the whole
// history, which is what makes newest_readable fall back to an older one. Generations come back in
// chain order, and callers rely on that: the last one gives the next sequence number, and later
// records override earlier ones.
Result<std::vector<MhlGeneration>> read_history_in(const std::filesystem::path& history) {
  std::error_code error;
  if (!std::filesystem::exists(history, error)) return std::vector<MhlGeneration>{};
  auto chain_bytes = read_file_bytes(history / kChainFileName);
  if (!chain_bytes) return fail(chain_bytes.error());
  auto chain = about_file(parse_chain(*chain_bytes), history / kChainFileName);
  if (!chain) return fail(chain.error());
  std::vector<MhlGeneration> generations;
  for (const MhlChainLink& link : *chain) {
    const std::filesystem::path file = history / link.path;
    auto bytes = read_file_bytes(file);
    if (!bytes) return fail(bytes.error());
    // The id covers the raw bytes, so it is compared before the XML is parsed, and an edit to the
    // file shows even if it touches only whitespace.
    if (c4_id(*bytes) != link.c4)
      return fail(Error(lossy_utf8(file.native())).context("does not match its C4 id in the chain"));
    auto entries = about_file(parse_generation(*bytes), file);
    if (!entries) return fail(entries.error());
    generations.push_back({link.sequence, file, std::move(*entries)});
  }
  return generations;
}

pugi::xml_document generation_document(const std::vector<MhlEntry>& entries, const std::vector<std::string>& not_copied,
                                       const std::set<std::pair<std::string, std::string>>& known,
                                       std::chrono::system_clock::time_point now) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("hashlist");
  root.append_attribute("version") = "2.0";
  root.append_attribute("xmlns") = kHashlistNamespace;
  pugi::xml_node creator = root.append_child("creatorinfo");
  creator.append_child("creationdate").text() = mhl_date(now).c_str();
  creator.append_child("hostname").text() = platform::host_name().c_str();
  pugi::xml_node tool = creator.append_child("tool");
  tool.append_attribute("version") = kAppVersion;
  tool.text() = "Orvane File Sorter";
  // What this transfer left behind, so that the history never stands for a card copied whole.
  if (!not_copied.empty())
    creator.append_child("comment").text() =
        fmt::format("Not copied, so not in this generation: {}", fmt::join(not_copied, "; ")).c_str();
  pugi::xml_node process = root.append_child("processinfo");
  process.append_child("process").text() = "transfer";
  pugi::xml_node ignore = process.append_child("ignore");
  for (const char* pattern : {".DS_Store", "ascmhl", "ascmhl/"}) ignore.append_child("pattern").text() = pattern;
  pugi::xml_node hashes = root.append_child("hashes");
  for (const MhlEntry& entry : entries) {
    pugi::xml_node hash = hashes.append_child("hash");
    pugi::xml_node path = hash.append_child("path");
    path.append_attribute("size") = static_cast<unsigned long long>(entry.size);
    path.append_attribute("lastmodificationdate") = mhl_date(entry.modified).c_str();
    path.text() = entry.path.c_str();
    pugi::xml_node value = hash.append_child(std::string(hash_name(entry.kind)).c_str());
    // A hash counts as verified only when an earlier generation holds the same path, kind and
    // value, matched as the pair of path and "kind:hash" that append_generation builds. The text
    // form here and there must stay the same, or everything turns "original".
    const bool verified = known.contains({entry.path, std::string(hash_name(entry.kind)) + ":" + entry.hash});
    value.append_attribute("action") = verified ? "verified" : "original";
    value.append_attribute("hashdate") = mhl_date(now).c_str();
    value.text() = entry.hash.c_str();
  }
  return document;
}

// The chain with one more generation: the existing chain's entries kept as they are.
Result<pugi::xml_document> chain_with(const std::filesystem::path& history, unsigned sequence,
                                      const std::string& generation_name, const std::string& c4) {
  pugi::xml_document document;
  std::error_code error;
  if (std::filesystem::exists(history / kChainFileName, error)) {
    auto bytes = read_file_bytes(history / kChainFileName);
    if (!bytes) return fail(bytes.error());
    auto parsed = about_file(parse(*bytes, "ascmhldirectory", kDirectoryNamespace), history / kChainFileName);
    if (!parsed) return fail(parsed.error());
    // An xml_document cannot be copied by assignment, so reset copies the parsed tree in. Working
    // on the tree rather than on MhlChainLink values keeps elements and attributes that
    // parse_chain does not look at.
    document.reset(*parsed);
  } else {
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    document.append_child("ascmhldirectory").append_attribute("xmlns") = kDirectoryNamespace;
  }
  pugi::xml_node listed = document.document_element().append_child("hashlist");
  listed.append_attribute("sequencenr") = sequence;
  listed.append_child("path").text() = generation_name.c_str();
  listed.append_child("c4").text() = c4.c_str();
  return document;
}

// 0 for "ascmhl", N for a replacement "ascmhl (N)": the order they were started in. A number
// too long to count sorts after every other.
unsigned long long history_number(std::string_view name) {
  // Expects a name that is_history_folder_name accepts; the fixed offsets depend on it. "ascmhl
  // (12)" loses the name and " (" in front, then the ")", leaving "12".
  if (name.size() == kHistoryFolderName.size()) return 0;
  std::string_view digits = name.substr(kHistoryFolderName.size() + 2);
  digits.remove_suffix(1);
  // from_chars leaves the number as it was on overflow, so the starting maximum stays for digits
  // that do not fit.
  unsigned long long number = std::numeric_limits<unsigned long long>::max();
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return number;
}

// The histories in `copied_folder`, oldest first. Whatever bears a history's name counts, folder
// or not: an "ascmhl" file is a history that cannot be read, never a place to start one.
Result<std::vector<std::filesystem::path>> history_folders(const std::filesystem::path& copied_folder) {
  // Pairing with the number sorts "ascmhl (10)" after "ascmhl (2)"; paths alone would sort the
  // other way.
  std::vector<std::pair<unsigned long long, std::filesystem::path>> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(copied_folder, error);
  for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error))
    if (const std::string name = entries->path().filename().native(); is_history_folder_name(name))
      found.emplace_back(history_number(name), entries->path());
  // A copied folder that does not exist yet simply has no histories; any other listing error is
  // reported, so that an unlisted history is not mistaken for none.
  if (error && error != std::errc::no_such_file_or_directory)
    return fail(Error(lossy_utf8(copied_folder.native())).context(error.message()));
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> folders;
  for (auto& [number, folder] : found) folders.push_back(std::move(folder));
  return folders;
}

// A history chosen for reading or extending. The folder may not exist yet, in which case there are
// no generations.
struct History {
  std::filesystem::path folder;
  std::vector<MhlGeneration> generations;
};

// The newest of `folders` (a copied folder's histories, oldest first) that reads whole, else the
// newest one's error. Replacements are only started when none reads, so the newest that reads
// holds the latest generations even after a history that failed once reads again.
Result<History> newest_readable(const std::filesystem::path& copied_folder,
                                const std::vector<std::filesystem::path>& folders) {
  if (folders.empty()) return History{copied_folder / kHistoryFolderName, {}};
  std::optional<Error> newest_error;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    auto generations = read_history_in(*folder);
    if (generations) return History{*folder, std::move(*generations)};
    if (!newest_error) newest_error = generations.error();
  }
  return fail(*newest_error);
}

// A replacement for the unreadable history `newest`, numbered after it so that the numbers keep
// telling which history is the newest.
std::filesystem::path replacement_after(const std::filesystem::path& newest) {
  // After "ascmhl" comes "ascmhl (1)", after "ascmhl (3)" comes "ascmhl (4)". The name is only
  // picked here; append_generation creates the folder.
  for (auto number = history_number(newest.filename().native()) + 1;; ++number) {
    const auto candidate = newest.parent_path() / fmt::format("{} ({})", kHistoryFolderName, number);
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return candidate;
  }
}

// The history the next generation of `copied_folder` goes into, and a notice whenever that is
// not its "ascmhl": a history that could not be read needs someone to look at it.
Result<History> history_to_extend(const std::filesystem::path& copied_folder, std::optional<std::string>& notice) {
  auto folders = history_folders(copied_folder);
  if (!folders) return fail(folders.error());
  auto current = newest_readable(copied_folder, *folders);
  const std::string copied_text = lossy_utf8(copied_folder.native());
  // newest_readable fails only when it had folders to try, so folders->back() below has an element
  // to give.
  if (!current) {
    const Error error = current.error();
    const std::string why = error.causes().empty() ? error.message() : error.message() + ": " + error.causes().front();
    current = History{replacement_after(folders->back()), {}};
    notice = fmt::format("the ASC MHL history in {} could not be read ({}); a new one was started in {}", copied_text,
                         why, lossy_utf8(current->folder.native()));
  } else if (current->folder.filename().native() != kHistoryFolderName) {
    notice = fmt::format("the ASC MHL history in {} goes on in {}, started when the one before it could not be read",
                         copied_text, lossy_utf8(current->folder.native()));
  }
  return current;
}

std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& folder) {
  return lossy_utf8(file.lexically_relative(folder).generic_string());
}

// `folder` as its entries' parent_path() gives it back: "a/b/" names the folder "a/b" does.
std::filesystem::path as_parent(const std::filesystem::path& folder) {
  // Keepers are compared by path equality, and "a/b/" has an empty last part that "a/b" lacks;
  // left as it is, the folder would match none of its own files.
  return folder.has_filename() ? folder : folder.parent_path();
}

using FolderSet = std::set<std::filesystem::path>;

// The folders at and below `top` that keep a history: a backup folder for the files picked on
// their own, each folder copied into it for its files. Links are not followed, and histories are
// not looked into.
Result<FolderSet> folders_keeping_history(const std::filesystem::path& top) {
  FolderSet keepers;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(top, error);
  for (const std::filesystem::recursive_directory_iterator end; !error && entries != end;) {
    const std::filesystem::path& path = entries->path();
    // The status is that of the entry itself, so a link to a history folder does not count, and
    // neither does a plain file with the name.
    if (is_history_folder_name(path.filename().native()) &&
        entries->symlink_status(error).type() == std::filesystem::file_type::directory) {
      keepers.insert(path.parent_path());
      // The flag is read by the next increment, so it has to be set before the loop advances.
      entries.disable_recursion_pending();
    }
    // After a failed status the increment is skipped, since it would clear the error and the walk
    // would go on as if nothing had been passed over.
    if (!error) entries.increment(error);
  }
  if (error) return fail(Error(lossy_utf8(top.native())).context(error.message()));
  return keepers;
}

// The nearest of `keepers` that encloses `file`: the history that judges it. None when no
// keeper does.
std::optional<std::filesystem::path> nearest_keeper(const std::filesystem::path& file, const FolderSet& keepers) {
  // The walk ends at the empty path for a relative file and at the root for an absolute one; the
  // root is its own parent, so without the break the loop would not end. The root is still looked
  // up first. For "b/card/clips/a.mov" with keepers "b" and "b/card", the answer is "b/card".
  for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (keepers.contains(folder)) return folder;
    if (!folder.has_relative_path()) break;
  }
  return std::nullopt;
}

// `files` by their nearest keeper; those no keeper encloses under the empty path.
std::map<std::filesystem::path, std::vector<std::filesystem::path>> by_keeper(
    const std::vector<std::filesystem::path>& files, const FolderSet& keepers) {
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> grouped;
  for (const auto& file : files)
    grouped[nearest_keeper(file, keepers).value_or(std::filesystem::path{})].push_back(file);
  return grouped;
}

// `copied_folder`'s history against `files`, the files it judges; the records of files that a
// nearer history judges are that history's to check.
Result<HistoryCheck> check_against_history(const std::filesystem::path& copied_folder, const FolderSet& keepers,
                                           const std::vector<std::filesystem::path>& files) {
  auto generations = read_history(copied_folder);
  if (!generations) return fail(generations.error());
  if (generations->empty())
    return fail(fmt::format("{} has no ASC MHL history", lossy_utf8(copied_folder.native())));
  // Later generations overwrite earlier ones, so each path is judged by its last record. When a
  // generation holds several hash kinds for one file, the last listed is the one checked.
  std::map<std::string, MhlEntry> newest;
  for (const auto& generation : *generations)
    for (const auto& entry : generation.entries) newest[entry.path] = entry;
  HistoryCheck check;
  for (const auto& [path, entry] : newest) {
    const std::filesystem::path file = copied_folder / path;
    if (nearest_keeper(file, keepers) != copied_folder) continue;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      check.missing.push_back(path);
      continue;
    }
    // A file that cannot be hashed lands in `changed` together with those whose hash differs. The
    // kind used is the recorded one, since hashes of different kinds cannot be compared.
    auto hash = hash_file(file, entry.kind, true);
    (hash && *hash == entry.hash ? check.matched : check.changed).push_back(path);
  }
  for (const auto& file : files)
    if (std::string path = relative_text(file, copied_folder); !newest.contains(path))
      check.added.push_back(std::move(path));
  return check;
}

// Adds `check`'s findings to `all`, each path behind `prefix`.
void add_findings(HistoryCheck& all, const HistoryCheck& check, const std::string& prefix) {
  const auto add = [&](std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const std::string& path : from) to.push_back(prefix + path);
  };
  add(all.matched, check.matched);
  add(all.missing, check.missing);
  add(all.changed, check.changed);
  add(all.added, check.added);
}

}  // namespace

// Accepts the plain name or the name plus " (digits)". The rest of "ascmhl (12)" is 5 characters
// long, so substr takes 5 - 3 = 2 of them from index 2, "12". The minimum of 4 refuses "ascmhl
// ()".
bool is_history_folder_name(std::string_view name) {
  if (!name.starts_with(kHistoryFolderName)) return false;
  const std::string_view rest = name.substr(kHistoryFolderName.size());
  if (rest.empty()) return true;
  return rest.size() > 3 && rest.starts_with(" (") && rest.ends_with(')') &&
         rest.substr(2, rest.size() - 3).find_first_not_of("0123456789") == std::string_view::npos;
}

// The C4 id of `bytes`: their SHA-512 read as one big-endian number and written in base 58 behind
// "c4", so 90 characters long in every case, with leading "1" digits for small numbers.
std::string c4_id(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha512(), nullptr);
  // Repeated division of the 512-bit number by 58, least significant digit last.
  std::string digits(kC4Digits, kBase58[0]);
  for (std::size_t position = kC4Digits; position-- > 0;) {
    unsigned remainder = 0;
    // One long division by 58, most significant byte first, leaving the quotient in `digest` for
    // the next digit. The remainder is at most 57, so `current` is at most 57 * 256 + 255 = 14847
    // and its quotient 255 fits a byte. The number 60 gives remainder 2, digit "3", then quotient
    // 1, digit "2", so its id ends in "23".
    for (unsigned i = 0; i < size; ++i) {
      const unsigned current = remainder * 256 + digest[i];
      digest[i] = static_cast<unsigned char>(current / 58);
      remainder = current % 58;
    }
    digits[position] = kBase58[remainder];
  }
  return "c4" + digits;
}

Result<std::vector<MhlChainLink>> parse_chain(std::string_view bytes) {
  auto document = parse(bytes, "ascmhldirectory", kDirectoryNamespace);
  if (!document) return fail(document.error());
  std::vector<MhlChainLink> links;
  for (const pugi::xml_node listed : document->document_element().children("hashlist")) {
    // Missing parts do not fail here: a missing number reads as 0, a missing path or c4 as an
    // empty text. The empty path is refused just below, and an empty c4 matches no file in
    // read_history_in.
    MhlChainLink link{listed.attribute("sequencenr").as_uint(), listed.child("path").text().as_string(),
                      listed.child("c4").text().as_string()};
    // Generations lie directly in the history folder, so a slash is refused even where the path
    // would stay inside.
    if (!stays_inside(link.path) || link.path.find('/') != std::string::npos)
      return fail(fmt::format("the chain names a generation outside its folder: {}", lossy_utf8(link.path)));
    links.push_back(std::move(link));
  }
  return links;
}

Result<std::vector<MhlEntry>> parse_generation(std::string_view bytes) {
  auto document = parse(bytes, "hashlist", kHashlistNamespace);
  if (!document) return fail(document.error());
  std::vector<MhlEntry> entries;
  for (const pugi::xml_node hash : document->document_element().child("hashes").children("hash")) {
    const pugi::xml_node path = hash.child("path");
    const std::string path_text = path.text().as_string();
    if (!stays_inside(path_text))
      return fail(fmt::format("it records a file outside its folder: {}", lossy_utf8(path_text)));
    // One entry comes out per hash element, so a file recorded with two kinds gives two entries of
    // the same path. Children whose name is no known kind are skipped.
    for (const pugi::xml_node value : hash.children()) {
      const auto kind = hash_kind_named(value.name());
      if (!kind) continue;
      entries.push_back({path_text, path.attribute("size").as_ullong(), {}, *kind, value.text().as_string()});
    }
  }
  return entries;
}

Result<std::vector<MhlGeneration>> read_history(const std::filesystem::path& copied_folder) {
  auto folders = history_folders(copied_folder);
  if (!folders) return fail(folders.error());
  auto history = newest_readable(copied_folder, *folders);
  if (!history) return fail(history.error());
  return std::move(history->generations);
}

Result<AppendedGeneration> append_generation(const std::filesystem::path& copied_folder,
                                             const std::vector<MhlEntry>& entries,
                                             std::chrono::system_clock::time_point now,
                                             const std::vector<std::string>& not_copied) {
  AppendedGeneration appended;
  auto current = history_to_extend(copied_folder, appended.notice);
  if (!current) return fail(current.error());
  const std::filesystem::path& history = current->folder;
  const std::vector<MhlGeneration>& generations = current->generations;
  std::set<std::pair<std::string, std::string>> known;
  for (const auto& generation : generations)
    for (const auto& entry : generation.entries)
      known.insert({entry.path, std::string(hash_name(entry.kind)) + ":" + entry.hash});
  // A replacement history starts again at 1, as it has no generations. Number 3 makes a name that
  // begins with "0003_".
  const unsigned sequence = generations.empty() ? 1 : generations.back().sequence + 1;
  const std::string name = fmt::format("{:04}_{}_{}Z.mhl", sequence, lossy_utf8(copied_folder.filename().native()),
                                       utc_text(now, "%Y-%m-%d_%H%M%S"));
  if (auto created = create_folders(history); !created) return fail(created.error());
  // The text is made once and used twice: its C4 id goes into the chain and the same bytes into
  // the file. Both must see the same bytes, or read_history_in refuses the history.
  const std::string generation_text = xml_text(generation_document(entries, not_copied, known, now));
  // The new chain is built before anything but the folder is written, so an unreadable chain stops
  // here with no generation file left behind.
  auto chain = chain_with(history, sequence, name, c4_id(generation_text));
  if (!chain) return fail(chain.error());
  // The generation first: a chain never names a file that is not there.
  if (auto written = write_file_atomically(history / name, generation_text); !written) return fail(written.error());
  // Until this write succeeds readers do not see the generation, since they go by the chain. If it
  // fails, the .mhl file stays unlisted and the next append takes the same sequence number.
  if (auto written = write_file_atomically(history / kChainFileName, xml_text(*chain)); !written)
    return fail(written.error());
  appended.file = history / name;
  return appended;
}

namespace {

// Every file below `folder`: a check of the copies cannot pass over a place it could not read.
Result<std::vector<std::filesystem::path>> listed_in_full(const std::filesystem::path& folder) {
  auto scan = recurse_files(folder, [](const std::filesystem::path&) {});
  if (!scan) return fail(scan.error());
  // The scan can succeed and still have met places it could not read; those fail the listing, or
  // files in them could go unreported as added.
  if (auto problems = scan->problems()) return fail(*problems);
  return std::move(scan->files);
}

}  // namespace

Result<HistoryCheck> check_history(const std::filesystem::path& copied_folder) {
  const std::filesystem::path folder = as_parent(copied_folder);
  auto keepers = folders_keeping_history(folder);
  if (!keepers) return fail(keepers.error());
  // The folder is a keeper here even without a history folder of its own, so that its files group
  // under it and check_against_history can say that it has none.
  keepers->insert(folder);
  auto files = listed_in_full(folder);
  if (!files) return fail(files.error());
  // operator[] gives an empty list when no file has this folder as its nearest keeper; files under
  // nested histories stay out of the result.
  return check_against_history(folder, *keepers, by_keeper(*files, *keepers)[folder]);
}

Result<HistoryCheck> check_histories_below(const std::filesystem::path& folder) {
  const std::filesystem::path top = as_parent(folder);
  auto keepers = folders_keeping_history(top);
  if (!keepers) return fail(keepers.error());
  if (keepers->empty()) return fail(fmt::format("{} holds no ASC MHL history", lossy_utf8(folder.native())));
  auto files = listed_in_full(top);
  if (!files) return fail(files.error());
  auto grouped = by_keeper(*files, *keepers);
  HistoryCheck all;
  for (const auto& keeper : *keepers) {
    auto check = check_against_history(keeper, *keepers, grouped[keeper]);
    if (!check) return fail(check.error());
    // Paths are told relative to `top`: "clips/a.mov" in the history of "CardA" becomes
    // "CardA/clips/a.mov".
    add_findings(all, *check, keeper == top ? "" : relative_text(keeper, top) + "/");
  }
  // Files that no history encloses are recorded nowhere, so they count as added.
  for (const auto& file : grouped[std::filesystem::path{}]) all.added.push_back(relative_text(file, top));
  for (auto* found : {&all.matched, &all.missing, &all.changed, &all.added}) std::sort(found->begin(), found->end());
  return all;
}

}  // namespace orvane
