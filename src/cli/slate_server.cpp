#include "cli/slate_server.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <httplib.h>

#include "data/slate_codes.hpp"
#include "io/sha256.hpp"

namespace orvane {

extern const unsigned char kSlateHtml[];
extern const std::size_t kSlateHtml_size;

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

// " 'sha256-…'" for the text of every `element` of the page, as a Content-Security-Policy names it.
std::string element_hashes(std::string_view page, std::string_view element) {
  const std::string open = fmt::format("<{}>", element), close = fmt::format("</{}>", element);
  std::string hashes;
  for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at)) {
    const std::size_t begin = at + open.size(), end = page.find(close, begin);
    if (end == std::string_view::npos) break;
    Sha256 digest;
    digest.update(page.substr(begin, end - begin));
    const std::string hex = digest.hex_digest();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    hashes += fmt::format(" 'sha256-{}'", base64(bytes));
    at = end;
  }
  return hashes;
}

// The page runs exactly its own scripts and style, known by their hashes, and nothing from
// anywhere else; it cannot be framed, send anything, or be taken for another type.
httplib::Headers page_headers(std::string_view page) {
  return {{"Content-Security-Policy",
           fmt::format("default-src 'none'; script-src{}; style-src{}; img-src data: blob:; frame-ancestors 'none'; "
                       "base-uri 'none'; form-action 'none'",
                       element_hashes(page, "script"), element_hashes(page, "style"))},
          {"X-Frame-Options", "DENY"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// Why `host`:`port` cannot be listened on, as the system says it.
std::string bind_error(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  int error = EADDRNOTAVAIL;
  if (fd >= 0 && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    error = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  }
  if (fd >= 0) ::close(fd);
  if (error == EADDRINUSE) return fmt::format("port {} is in use on {}: another program listens there; pick another port", port, host);
  return fmt::format("cannot listen on {}:{}: {}", host, port, error == 0 ? "refused" : std::strerror(error));
}

// The IPv4 addresses of this machine's interfaces that are up, the loopback last.
std::vector<std::string> interface_addresses() {
  std::vector<std::string> outside, loopback;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {"127.0.0.1"};
  for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    (entry->ifa_flags & IFF_LOOPBACK ? loopback : outside).push_back(text);
  }
  ::freeifaddrs(all);
  outside.insert(outside.end(), loopback.begin(), loopback.end());
  return outside;
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  const auto colon = text.rfind(':');
  const auto invalid = [&] { return fail(fmt::format("\"{}\" is not an address to listen on: give ADDRESS:PORT, e.g. 0.0.0.0:8470", text)); };
  if (colon == std::string_view::npos || colon == 0) return invalid();
  ListenAddress address{.host = std::string(text.substr(0, colon))};
  const std::string_view port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  in_addr parsed{};
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || address.port < 0 || address.port > 65535 ||
      ::inet_pton(AF_INET, address.host.c_str(), &parsed) != 1)
    return invalid();
  return address;
}

std::string slate_page(std::optional<std::uint16_t> device) {
  std::string page(reinterpret_cast<const char*>(kSlateHtml), kSlateHtml_size);
  if (device) {
    constexpr std::string_view kDefault = R"(data-default-device="")";
    if (const auto at = page.find(kDefault); at != std::string::npos)
      page.replace(at, kDefault.size(), fmt::format(R"(data-default-device="{}")", *device));
  }
  return page;
}

Result<std::unique_ptr<SlateServer>> SlateServer::start(const ListenAddress& where, std::optional<std::uint16_t> device) {
  auto server = std::make_unique<httplib::Server>();
  // GET and HEAD of the page itself; nothing else exists.
  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method != "GET" && request.method != "HEAD") {
      response.status = 405;
      response.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path != "/") {
      response.status = 404;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::string page = slate_page(device);
  server->set_default_headers(page_headers(page));
  // Without the library's SO_REUSEPORT a second slate on a port in use fails, instead of
  // sharing the port and the requests with the first.
  server->set_socket_options([](socket_t socket) {
    const int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  });
  server->set_payload_max_length(0);
  server->Get("/", [page](const httplib::Request&, httplib::Response& response) {
    response.set_content(page, "text/html; charset=utf-8");
  });
  int port = where.port;
  if (port == 0)
    port = server->bind_to_any_port(where.host);
  else if (!server->bind_to_port(where.host, port))
    port = -1;
  if (port <= 0) return fail(bind_error(where.host, where.port));
  return std::unique_ptr<SlateServer>(new SlateServer(std::move(server), where.host, port));
}

SlateServer::SlateServer(std::unique_ptr<httplib::Server> server, std::string host, int port)
    : server_(std::move(server)), host_(std::move(host)), port_(port), listener_([this] { server_->listen_after_bind(); }) {
  // Stopped before its loop runs, the server would miss the stop and never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SlateServer::~SlateServer() {
  server_->stop();
  listener_.join();
}

std::vector<std::string> SlateServer::addresses() const {
  const std::vector<std::string> hosts = host_ == "0.0.0.0" ? interface_addresses() : std::vector<std::string>{host_};
  std::vector<std::string> urls;
  for (const std::string& host : hosts) urls.push_back(fmt::format("http://{}:{}/", host, port_));
  return urls;
}

std::string terminal_qr(const std::string& text) {
  const QrModules code = encode_qr(text);
  std::string drawn;
  // Black on white whatever the terminal's colours; a block's upper half is one row, its lower
  // half the next.
  for (int y = 0; y < code.size; y += 2) {
    drawn += "\x1b[30;107m";
    for (int x = 0; x < code.size; ++x) {
      const bool top = code.at(x, y), bottom = y + 1 < code.size && code.at(x, y + 1);
      drawn += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    drawn += "\x1b[0m\n";
  }
  return drawn;
}

}  // namespace orvane
