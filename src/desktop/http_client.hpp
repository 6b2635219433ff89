#pragma once
// A blocking HTTP GET for the update check and the tool downloads, in one safe form: HTTPS with
// certificate and host-name checks, plain http only to this machine's loopback addresses (what
// tests serve on), redirects only to HTTPS, and time-outs so a stalled server never holds a
// thread for ever.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane {

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  // The whole request, body included.
  std::chrono::milliseconds total_timeout{120'000};
  // A transfer that moves no byte for this long has stalled.
  std::chrono::seconds stall_timeout{30};
  // A larger body fails the request.
  std::uint64_t max_body_bytes = 1 << 20;
};

// Where a request failed: before any of the body arrived (no connection, TLS, refused address or
// redirect), while the body arrived (cut off, too large, too slow), or in the caller's sink.
enum class HttpStage { Request, Body, Sink };

struct HttpFailure {
  HttpStage stage;
  Error error;
};

// Receives the body piece by piece as it arrives; an error stops the transfer.
using BodySink = std::function<Status(std::string_view piece)>;

// GETs `url` and hands its body to `sink`. Only an https address, or an http address of a
// loopback host (127.0.0.0/8, [::1], localhost), is requested at all, and none under the reserved
// ".invalid" domain (the default server addresses) is even looked up. The status code is not looked at: an error page is a
// body like any other, for the caller's checks to refuse.
std::expected<void, HttpFailure> http_get(const std::string& url, const HttpLimits& limits, const BodySink& sink);

// The whole body of `url`, at most `limits.max_body_bytes` long.
Result<std::string> http_get_body(const std::string& url, const HttpLimits& limits);

}  // namespace orvane
