#include "tools/exiftool.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/platform.hpp"
#include "platform/subprocess.hpp"
#include "store/file_replies.hpp"

namespace orvane {
namespace {

// How long a dropped process may take to leave stay-open mode before it is killed.
constexpr auto kExitGrace = std::chrono::seconds(2);

// White space as Perl's \s sees it in ExifTool's byte-oriented argument stream.
bool is_perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':';
}

// ExifTool rewrites "-TAG = VALUE" and "-TAG= VALUE" to "-TAG=VALUE" when they come through the
// argument stream, which would silently change a value that starts with a space.
bool loses_space_at_assignment(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  std::size_t name_end = 1;
  while (name_end < arg.size() && is_tag_name_char(arg[name_end])) ++name_end;
  if (name_end == 1) return false;
  if (name_end < arg.size() && arg[name_end] == '#') ++name_end;
  std::size_t op = name_end;
  while (op < arg.size() && is_perl_space(arg[op])) ++op;
  const bool space_before = op > name_end;
  std::size_t equals = op;
  if (equals + 1 < arg.size() && std::strchr("-+<", arg[equals]) != nullptr && arg[equals + 1] == '=') ++equals;
  if (equals >= arg.size() || arg[equals] != '=') return false;
  return space_before || (equals + 1 < arg.size() && arg[equals + 1] == ' ');
}

// Why `arg` cannot travel through the argument stream unchanged; nothing when it can.
std::optional<std::string_view> argument_problem(std::string_view arg) {
  if (arg.find_first_of("\r\n") != std::string_view::npos) return "it contains a line break";
  if (arg.empty()) return "it is empty";
  if (is_perl_space(arg.front())) return "it starts with white space";
  if (arg.front() == '#') return "it starts with \"#\"";
  if (loses_space_at_assignment(arg)) return "ExifTool would drop the white space around its \"=\"";
  return std::nullopt;
}

// The arguments of a tag read before the file's: also what its reply is remembered under.
std::vector<std::string> tag_read_arguments(std::span<const std::string_view> tags) {
  std::vector<std::string> args{"-json"};
  for (const auto tag : tags) args.push_back(fmt::format("-{}", tag));
  return args;
}

std::string question_of(const std::vector<std::string>& tag_arguments) {
  return fmt::format("{}", fmt::join(tag_arguments, "\n"));
}

// A reply object as read_tags gives it: the path it was asked with is no part of what the file holds.
nlohmann::json without_source(nlohmann::json reply) {
  reply.erase("SourceFile");
  return reply;
}

std::string_view trim_lines(std::string_view text) {
  while (!text.empty() && is_perl_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_perl_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

struct ExifTool::Process {
  struct KeptReply {
    std::vector<std::string> args;
    std::optional<platform::FileIdentity> identity;  // nothing: the file did not exist
    Result<nlohmann::json> reply;
  };

  explicit Process(platform::Subprocess child) : child(std::move(child)) {}
  // Asks ExifTool to leave stay-open mode and reaps it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // One round trip; the caller holds `mutex`.
  // What ExifTool printed to standard output and to standard error for one request.
  Result<ExifToolAnswer> exchange(const std::vector<std::string>& args);
  // The standard output of a request that printed nothing to standard error.
  Result<std::string> request(const std::vector<std::string>& args);
  Status write_request(const std::vector<std::string>& args, std::uint64_t number);
  // read_tags with the tag arguments and the file's argument in `args`; the caller holds `mutex`.
  Result<nlohmann::json> read_tags(const std::filesystem::path& file, const std::vector<std::string>& args,
                                   const std::string& question);
  // The reply remembered for the file of `identity`; nothing when there is none (or no memory).
  std::optional<nlohmann::json> recall(const std::optional<platform::FileIdentity>& identity,
                                       const std::string& question);
  // Remembers `reply` for the file that had `identity` before it was read, unless it has changed since.
  void remember(const std::filesystem::path& file, const std::optional<platform::FileIdentity>& identity,
                const std::string& question, const nlohmann::json& reply);

  platform::Subprocess child;
  std::mutex mutex;
  std::uint64_t sent = 0;
  // Set once the process has stopped answering: its streams can no longer be trusted.
  bool broken = false;
  std::optional<KeptReply> kept;
  std::shared_ptr<store::FileReplies> replies;
};

Result<nlohmann::json> ExifTool::Process::read_tags(const std::filesystem::path& file,
                                                    const std::vector<std::string>& args,
                                                    const std::string& question) {
  const auto identity = platform::identify_file(file);
  if (kept && kept->identity == identity && kept->args == args) return kept->reply;
  Result<nlohmann::json> reply = fail("not read");
  if (auto recalled = recall(identity, question)) {
    reply = std::move(*recalled);
  } else {
    auto output = request(args);
    reply = output ? first_reply_object(*output) : fail(output.error());
    if (reply) {
      *reply = without_source(std::move(*reply));
      remember(file, identity, question, *reply);
    }
  }
  kept = KeptReply{args, identity, reply};
  return reply;
}

std::optional<nlohmann::json> ExifTool::Process::recall(const std::optional<platform::FileIdentity>& identity,
                                                        const std::string& question) {
  if (!replies || !identity) return std::nullopt;
  const auto text = replies->find(store::file_key(*identity), question);
  if (!text) return std::nullopt;
  auto reply = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
  return reply;
}

void ExifTool::Process::remember(const std::filesystem::path& file, const std::optional<platform::FileIdentity>& identity,
                                 const std::string& question, const nlohmann::json& reply) {
  // A file that changed while ExifTool read it keeps nothing: which content the reply describes is unknown.
  if (!replies || !identity || platform::identify_file(file) != identity) return;
  replies->keep(store::file_key(*identity), question,
                reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status ExifTool::Process::write_request(const std::vector<std::string>& args, std::uint64_t number) {
  std::string lines;
  for (const auto& arg : args) {
    lines += arg;
    lines += '\n';
  }
  // "-echo4" puts the marker on standard error once the request's own messages are out, so both
  // streams end with it and neither read can stop early or wait for ever.
  lines += fmt::format("-echo4\n{{ready{0}}}\n-execute{0}\n", number);
  return child.write_stdin(lines);
}

Result<ExifToolAnswer> ExifTool::Process::exchange(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (auto problem = argument_problem(arg))
      return fail(fmt::format("cannot pass the argument {:?} to exiftool: {}", arg, *problem));
  }
  if (broken) return fail("exiftool has stopped");
  const std::uint64_t number = ++sent;
  if (auto written = write_request(args, number); !written) {
    broken = true;
    return fail(written.error().context("exiftool has stopped"));
  }
  std::string out, err;
  for (;;) {
    if (auto reply = exiftool_framed_reply(out, err, number)) return std::move(*reply);
    auto more = child.read_output(out, err);
    if (!more || !*more) {
      broken = true;
      Error cause = more ? Error(std::string(trim_lines(err))) : more.error();
      return fail(cause.context("exiftool has stopped"));
    }
  }
}

Result<std::string> ExifTool::Process::request(const std::vector<std::string>& args) {
  auto answer = exchange(args);
  if (!answer) return fail(answer.error());
  return strict_output(*answer);
}

ExifTool::ExifTool(std::unique_ptr<Process> process) : process_(std::move(process)) {}
ExifTool::ExifTool(ExifTool&&) noexcept = default;
ExifTool& ExifTool::operator=(ExifTool&&) noexcept = default;

namespace {

Result<platform::Subprocess> spawn_stay_open(const std::filesystem::path& config) {
  platform::SpawnOptions options;
  options.stdin_mode = platform::StreamMode::Pipe;
  std::vector<std::string> args;
  // ExifTool reads a configuration only when it is named by its first two arguments.
  if (!config.empty()) args = {"-config", config.string()};
  args.insert(args.end(), {"-stay_open", "True", "-@", "-"});
  return platform::Subprocess::spawn("exiftool", args, options);
}

}  // namespace

Result<ExifTool> ExifTool::start(const std::filesystem::path& config) {
  auto child = spawn_stay_open(config);
  if (!child) return fail(child.error());
  return ExifTool(std::make_unique<Process>(std::move(*child)));
}

bool ExifTool::can_start() { return spawn_stay_open({}).has_value(); }

ExifTool::Process::~Process() {
  // Closing the argument stream alone is not enough: in stay-open mode ExifTool keeps polling it.
  if (!broken) (void)child.write_stdin("-stay_open\nFalse\n");
  child.close_stdin();
  const auto deadline = std::chrono::steady_clock::now() + kExitGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ended = child.try_wait();
    if (!ended || *ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The child's own destructor kills and reaps what is still running.
}

ExifTool::~ExifTool() = default;

Result<std::string> ExifTool::execute(const std::vector<std::string>& args) {
  std::lock_guard lock(process_->mutex);
  return process_->request(args);
}

Result<nlohmann::json> ExifTool::read_tags(const std::filesystem::path& file,
                                           std::span<const std::string_view> tags) {
  auto file_arg = exiftool_file_argument(file);
  if (!file_arg) return fail(file_arg.error());
  std::vector<std::string> args = tag_read_arguments(tags);
  const std::string question = question_of(args);
  args.push_back(std::move(*file_arg));
  std::lock_guard lock(process_->mutex);
  return process_->read_tags(file, args, question);
}

std::vector<Result<nlohmann::json>> ExifTool::read_tags_of_files(std::span<const std::filesystem::path> files,
                                                                 std::span<const std::string_view> tags) {
  std::vector<std::optional<Result<nlohmann::json>>> answers(files.size());
  std::vector<std::string> args = tag_read_arguments(tags);
  const std::string question = question_of(args);
  {
    std::lock_guard lock(process_->mutex);
    std::vector<std::optional<platform::FileIdentity>> identities(files.size());
    std::vector<std::size_t> asked;  // the files of the shared request, in the order of their arguments
    std::vector<std::string> request = args;
    for (std::size_t i = 0; i < files.size(); ++i) {
      identities[i] = platform::identify_file(files[i]);
      if (auto recalled = process_->recall(identities[i], question)) {
        answers[i] = std::move(*recalled);
        continue;
      }
      // A name the reply could not echo exactly is asked about alone.
      auto file_arg = exiftool_file_argument(files[i]);
      if (!file_arg || argument_problem(*file_arg) || !is_valid_utf8(*file_arg)) continue;
      request.push_back(std::move(*file_arg));
      asked.push_back(i);
    }
    auto answer = asked.empty() ? Result<ExifToolAnswer>(fail("nothing to ask")) : process_->exchange(request);
    const auto replies = answer ? nlohmann::json::parse(answer->out, nullptr, /*allow_exceptions=*/false)
                                : nlohmann::json();
    if (replies.is_array()) {
      std::unordered_map<std::string, const nlohmann::json*> by_source;
      for (const auto& reply : replies)
        if (reply.is_object() && reply.contains("SourceFile") && reply["SourceFile"].is_string())
          by_source.emplace(reply["SourceFile"].get<std::string>(), &reply);
      for (std::size_t k = 0; k < asked.size(); ++k) {
        const std::string& file_arg = request[args.size() + k];
        // ExifTool names the file in each message about it ("Error: File not found - FILE").
        if (answer->err.find(fmt::format(" - {}\n", file_arg)) != std::string::npos) continue;
        const auto reply = by_source.find(file_arg);
        if (reply == by_source.end()) continue;
        const std::size_t i = asked[k];
        nlohmann::json object = without_source(*reply->second);
        process_->remember(files[i], identities[i], question, object);
        answers[i] = std::move(object);
      }
    }
  }
  std::vector<Result<nlohmann::json>> results;
  results.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    results.push_back(answers[i] ? std::move(*answers[i]) : read_tags(files[i], tags));
  return results;
}

void ExifTool::remember_in(std::shared_ptr<store::FileReplies> replies) {
  std::lock_guard lock(process_->mutex);
  process_->replies = std::move(replies);
}

Result<std::string> ExifTool::standard_output(const std::vector<std::string>& args) {
  std::lock_guard lock(process_->mutex);
  auto reply = process_->exchange(args);
  if (!reply) return fail(reply.error());
  return std::move(reply->out);
}

bool ExifTool::has_stopped() const {
  std::lock_guard lock(process_->mutex);
  return process_->broken;
}

std::uint64_t ExifTool::request_count() const {
  std::lock_guard lock(process_->mutex);
  return process_->sent;
}

Result<std::string> exiftool_file_argument(const std::filesystem::path& file) {
  const std::string& text = file.native();
  if (text.empty()) return fail("an empty path names no file");
  if (file.is_absolute()) return text;
  return "./" + text;
}

std::optional<ExifToolAnswer> exiftool_framed_reply(std::string_view out, std::string_view err, std::uint64_t request) {
  const std::string marker = fmt::format("{{ready{}}}\n", request);
  if (!out.ends_with(marker) || !err.ends_with(marker)) return std::nullopt;
  out.remove_suffix(marker.size());
  err.remove_suffix(marker.size());
  return ExifToolAnswer{std::string(out), std::string(err)};
}

Result<std::string> strict_output(const ExifToolAnswer& answer) {
  if (const auto message = trim_lines(answer.err); !message.empty()) return fail(std::string(message));
  return answer.out;
}

Result<nlohmann::json> first_reply_object(std::string_view output) {
  auto reply = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_array() || reply.empty() || !reply.front().is_object())
    return fail("exiftool gave no JSON object");
  return std::move(reply.front());
}

std::string_view exiftool_member_name(std::string_view tag) {
  if (tag.ends_with('#')) tag.remove_suffix(1);
  const auto colon = tag.rfind(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

}  // namespace orvane
