/*
 * Runs one blocking libcurl GET and streams the body to the caller's sink. The address is parsed
 * and checked first, which also decides the protocols libcurl may use; only then is a handle made
 * and configured. While the transfer runs, the write callback records in a shared `Transfer` why
 * it stopped, and afterwards that record and libcurl's code are turned into a failure with its
 * stage. The string variant is the same request with a sink that appends.
 */
#include "desktop/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace orvane {
namespace {

// libcurl's global set-up must come before other use of the library; the once flag lets several
// threads make their first request together.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("libcurl could not be initialised");
  });
}

// Strings handed out by libcurl's URL functions must be released with `curl_free`, not `delete`.
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct UrlParts {
  std::string scheme;
  std::string host;
};

Result<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) fatal("libcurl could not allocate");
  // With no flags set, libcurl does not guess a missing scheme, so "example.com/x" is refused
  // here.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("not a valid address");
  char* scheme = nullptr;
  char* host = nullptr;
  const bool has_parts = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                         curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Both pointers get their owner before the result is looked at, so a scheme already allocated is
  // freed even when reading the host fails.
  const CurlText scheme_text(scheme), host_text(host);
  if (!has_parts) return fail("not a valid address");
  return UrlParts{scheme_text.get(), host_text.get()};
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Names under the reserved ".invalid" domain never resolve; failing at once spares the lookup,
// which would otherwise leave the machine.
bool is_reserved_invalid_host(std::string host) {
  // The unsigned parameter matters because `tolower` is undefined for negative values. With the
  // final dot dropped as well, "Host.INVALID." is compared as "host.invalid".
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host.ends_with('.')) host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

// The protocols a request to `url` may use.
Result<const char*> allowed_protocols(const std::string& url) {
  auto parts = parse_url(url);
  if (!parts) return fail(parts.error());
  if (is_reserved_invalid_host(parts->host)) return fail("the host lies under the reserved .invalid domain");
  if (parts->scheme == "https") return "https";
  // This list covers the first request only; redirects have their own, narrower list in
  // `configure`.
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return "http,https";
  return fail("refused: only https addresses may be fetched");
}

// Links the callback to `classify`: libcurl reports the same write error whether the size limit or
// the sink stopped the transfer, so the cause is kept here. The sink is borrowed and must outlive
// the transfer.
struct Transfer {
  const BodySink* sink;
  std::uint64_t max_body_bytes;
  std::uint64_t received = 0;
  bool too_large = false;
  std::optional<Error> sink_error = std::nullopt;
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Counted before the check, so the piece that crosses the limit never reaches the sink: with a
  // limit of 10 and 8 bytes received, a piece of 4 makes 12 and the sink has seen only 8.
  transfer.received += size;
  // Returning fewer bytes than given makes libcurl stop with a write error.
  if (transfer.received > transfer.max_body_bytes) {
    transfer.too_large = true;
    return 0;
  }
  if (auto taken = (*transfer.sink)(std::string_view(data, size)); !taken) {
    transfer.sink_error = taken.error();
    return 0;
  }
  return size;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Every option that makes a request safe and bounded; false when libcurl refuses one.
bool configure(CURL* curl, const std::string& url, const char* protocols, const HttpLimits& limits,
               Transfer& transfer, char* error_buffer) {
  // `curl_off_t` is signed, so a limit above INT64_MAX would turn negative without the clamp.
  // libcurl can use this limit to refuse an announced length early, while `on_body` counts the
  // bytes that really arrive.
  const auto max_size = static_cast<curl_off_t>(
      std::min<std::uint64_t>(limits.max_body_bytes, static_cast<std::uint64_t>(INT64_MAX)));
  // The chain stops at the first option refused, and the request is then not sent. The two
  // low-speed options work as a pair: under 1 byte per second for the whole stall time ends the
  // transfer. `transfer` and `error_buffer` are passed by address, so they must stay alive while
  // it runs.
  return curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
         // A proxy from the environment must never see requests meant for this machine.
         curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1") == CURLE_OK &&
         // Time-outs by signal would hit whichever thread the signal lands on.
         curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count())) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count())) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, max_size) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
}

HttpFailure classify(CURLcode code, const Transfer& transfer, const char* error_buffer) {
  // The recorded causes come first, because the code alone would show them as a plain write error.
  if (transfer.sink_error) return {HttpStage::Sink, *transfer.sink_error};
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return {HttpStage::Body, Error(fmt::format("the response is larger than {} bytes", transfer.max_body_bytes))};
  // A time-out after 100 bytes counts as a body failure, the same time-out before the first byte
  // as a request failure.
  const bool body_begun = transfer.received > 0 || code == CURLE_PARTIAL_FILE;
  // The buffer starts zeroed, so an empty one means libcurl left no detail and its general text
  // for the code is used.
  Error error(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  return {body_begun ? HttpStage::Body : HttpStage::Request, std::move(error)};
}

}  // namespace

std::expected<void, HttpFailure> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink) {
  init_curl_once();
  auto protocols = allowed_protocols(url);
  if (!protocols) return std::unexpected(HttpFailure{HttpStage::Request, protocols.error()});
  Easy curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) fatal("libcurl could not allocate");
  Transfer transfer{&sink, limits.max_body_bytes};
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  if (!configure(curl.get(), url, *protocols, limits, transfer, error_buffer.data()))
    return std::unexpected(HttpFailure{HttpStage::Request, Error("libcurl lacks a required option")});
  // Blocks until the transfer ends; the sink is called from within, on this thread.
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(classify(code, transfer, error_buffer.data()));
  return {};
}

// On failure the part already collected is dropped, and the caller gets the error without its
// stage.
Result<std::string> http_get_body(const std::string& url, const HttpLimits& limits) {
  std::string body;
  auto got = http_get(url, limits, [&](std::string_view piece) -> Status {
    body.append(piece);
    return {};
  });
  if (!got) return fail(got.error().error);
  return body;
}

}  // namespace orvane
