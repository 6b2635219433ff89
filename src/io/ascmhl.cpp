#include "io/ascmhl.hpp"

#include <openssl/evp.h>
#include <pugixml.hpp>
#include <time.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/text.hpp"
#include "io/file_scan.hpp"
#include "io/file_writer.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace orvane {
namespace {

constexpr const char* kHashlistNamespace = "urn:ASC:MHL:v2.0";
constexpr const char* kDirectoryNamespace = "urn:ASC:MHL:DIRECTORY:v2.0";
constexpr const char* kChainFileName = "ascmhl_chain.xml";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t kC4Digits = 88;

// `time` in UTC, in strftime's `format`.
std::string utc_text(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm parts;
  gmtime_r(&seconds, &parts);
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), format, &parts);
  return std::string(text.data(), length);
}

// The date form of ASC MHL: ISO 8601 with the offset written out.
std::string mhl_date(std::chrono::system_clock::time_point time) { return utc_text(time, "%Y-%m-%dT%H:%M:%S+00:00"); }

std::string xml_text(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

Result<std::string> read_bytes(const std::filesystem::path& file) {
  std::string bytes;
  auto read = read_whole_file(file, false, [&](std::string_view chunk) { bytes.append(chunk); });
  if (!read) return fail(read.error());
  return bytes;
}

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

Result<std::vector<MhlGeneration>> read_history_in(const std::filesystem::path& history) {
  std::error_code error;
  if (!std::filesystem::exists(history, error)) return std::vector<MhlGeneration>{};
  auto chain_bytes = read_bytes(history / kChainFileName);
  if (!chain_bytes) return fail(chain_bytes.error());
  auto chain = about_file(parse_chain(*chain_bytes), history / kChainFileName);
  if (!chain) return fail(chain.error());
  std::vector<MhlGeneration> generations;
  for (const MhlChainLink& link : *chain) {
    const std::filesystem::path file = history / link.path;
    auto bytes = read_bytes(file);
    if (!bytes) return fail(bytes.error());
    if (c4_id(*bytes) != link.c4)
      return fail(Error(lossy_utf8(file.native())).context("does not match its C4 id in the chain"));
    auto entries = about_file(parse_generation(*bytes), file);
    if (!entries) return fail(entries.error());
    generations.push_back({link.sequence, file, std::move(*entries)});
  }
  return generations;
}

pugi::xml_document generation_document(const std::vector<MhlEntry>& entries,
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
    auto bytes = read_bytes(history / kChainFileName);
    if (!bytes) return fail(bytes.error());
    auto parsed = about_file(parse(*bytes, "ascmhldirectory", kDirectoryNamespace), history / kChainFileName);
    if (!parsed) return fail(parsed.error());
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

// The first "ascmhl (N)" beside `copied_folder`'s unreadable history that does not exist yet.
std::filesystem::path free_history_folder(const std::filesystem::path& copied_folder) {
  for (unsigned n = 1;; ++n) {
    const auto candidate = copied_folder / fmt::format("{} ({})", kHistoryFolderName, n);
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return candidate;
  }
}

std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& folder) {
  return lossy_utf8(file.lexically_relative(folder).generic_string());
}

// Whether `file` lies in a folder below `copied_folder` that keeps a history of its own (a
// folder imported into a backup folder whose own history records single files).
bool has_own_history(const std::filesystem::path& file, const std::filesystem::path& copied_folder) {
  std::error_code error;
  for (auto folder = file.parent_path(); folder != copied_folder && folder.has_relative_path();
       folder = folder.parent_path())
    if (std::filesystem::is_directory(folder / kHistoryFolderName, error)) return true;
  return false;
}

}  // namespace

bool is_history_folder_name(std::string_view name) {
  if (!name.starts_with(kHistoryFolderName)) return false;
  const std::string_view rest = name.substr(kHistoryFolderName.size());
  if (rest.empty()) return true;
  return rest.size() > 3 && rest.starts_with(" (") && rest.ends_with(')') &&
         rest.substr(2, rest.size() - 3).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string c4_id(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha512(), nullptr);
  // Repeated division of the 512-bit number by 58, least significant digit last.
  std::string digits(kC4Digits, kBase58[0]);
  for (std::size_t position = kC4Digits; position-- > 0;) {
    unsigned remainder = 0;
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
    MhlChainLink link{listed.attribute("sequencenr").as_uint(), listed.child("path").text().as_string(),
                      listed.child("c4").text().as_string()};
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
    for (const pugi::xml_node value : hash.children()) {
      const auto kind = hash_kind_named(value.name());
      if (!kind) continue;
      entries.push_back({path_text, path.attribute("size").as_ullong(), {}, *kind, value.text().as_string()});
    }
  }
  return entries;
}

Result<std::vector<MhlGeneration>> read_history(const std::filesystem::path& copied_folder) {
  return read_history_in(copied_folder / kHistoryFolderName);
}

Result<AppendedGeneration> append_generation(const std::filesystem::path& copied_folder,
                                             const std::vector<MhlEntry>& entries,
                                             std::chrono::system_clock::time_point now) {
  AppendedGeneration appended;
  std::filesystem::path history = copied_folder / kHistoryFolderName;
  auto generations = read_history_in(history);
  if (!generations) {
    history = free_history_folder(copied_folder);
    appended.notice = fmt::format("the ASC MHL history in {} could not be read ({}); a new one was started in {}",
                                  lossy_utf8(copied_folder.native()), generations.error().causes().empty()
                                      ? generations.error().message()
                                      : generations.error().message() + ": " + generations.error().causes().front(),
                                  lossy_utf8(history.native()));
    generations = std::vector<MhlGeneration>{};
  }
  std::set<std::pair<std::string, std::string>> known;
  for (const auto& generation : *generations)
    for (const auto& entry : generation.entries)
      known.insert({entry.path, std::string(hash_name(entry.kind)) + ":" + entry.hash});
  const unsigned sequence = generations->empty() ? 1 : generations->back().sequence + 1;
  const std::string name = fmt::format("{:04}_{}_{}Z.mhl", sequence, lossy_utf8(copied_folder.filename().native()),
                                       utc_text(now, "%Y-%m-%d_%H%M%S"));
  if (auto created = create_folders(history); !created) return fail(created.error());
  const std::string generation_text = xml_text(generation_document(entries, known, now));
  auto chain = chain_with(history, sequence, name, c4_id(generation_text));
  if (!chain) return fail(chain.error());
  // The generation first: a chain never names a file that is not there.
  if (auto written = write_file_atomically(history / name, generation_text); !written) return fail(written.error());
  if (auto written = write_file_atomically(history / kChainFileName, xml_text(*chain)); !written)
    return fail(written.error());
  appended.file = history / name;
  return appended;
}

Result<HistoryCheck> check_history(const std::filesystem::path& copied_folder) {
  auto generations = read_history(copied_folder);
  if (!generations) return fail(generations.error());
  if (generations->empty())
    return fail(fmt::format("{} has no ASC MHL history", lossy_utf8(copied_folder.native())));
  std::map<std::string, MhlEntry> newest;
  for (const auto& generation : *generations)
    for (const auto& entry : generation.entries) newest[entry.path] = entry;
  HistoryCheck check;
  for (const auto& [path, entry] : newest) {
    const std::filesystem::path file = copied_folder / path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      check.missing.push_back(path);
      continue;
    }
    auto hash = hash_file_from_disk(file, entry.kind);
    (hash && *hash == entry.hash ? check.matched : check.changed).push_back(path);
  }
  auto files = recurse_files(copied_folder, [](const std::filesystem::path&) {});
  if (!files) return fail(files.error());
  for (const auto& file : *files)
    if (const std::string path = relative_text(file, copied_folder);
        !newest.contains(path) && !has_own_history(file, copied_folder))
      check.added.push_back(path);
  return check;
}

}  // namespace orvane
