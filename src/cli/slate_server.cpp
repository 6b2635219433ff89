#include "cli/slate_server.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <microhttpd.h>

#include "engine/media/slate_codes.hpp"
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
std::vector<std::pair<std::string, std::string>> page_headers(std::string_view page) {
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

// The daemon and the four answers it gives, made once and shared by every connection. The
// library reads each connection's request into a pool of fixed size, so a request line or headers
// that outgrow it are refused (414, 431) instead of growing the program; a body, which the page
// never takes, is refused before it is read; an idle connection is closed, and one address cannot
// take every connection. One polling thread serves them all: a client that sends slowly holds one
// connection, never the thread the others need.
struct SlateServer::Daemon {
  // A browser's request, and the page's headers after it, fit many times over.
  static constexpr std::size_t kConnectionMemory = 32 * 1024;
  // Room for the phones of a set, each with a few connections open: 4 MB of requests at most.
  static constexpr unsigned kConnections = 128;
  // A browser opens at most six connections to one server; more from one address is no browser.
  static constexpr unsigned kConnectionsPerAddress = 16;
  // As long as the previous server waited for a request.
  static constexpr unsigned kIdleSeconds = 5;

  struct ResponseRelease {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
  };
  using Response = std::unique_ptr<MHD_Response, ResponseRelease>;
  struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
  };

  explicit Daemon(std::string page_text)
      : page(std::move(page_text)),
        page_answer(response(page)),
        not_found(response({})),
        not_allowed(response({})),
        too_large(response({})) {
    MHD_add_response_header(page_answer.get(), MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_add_response_header(not_allowed.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    for (const auto& [name, value] : page_headers(page))
      for (MHD_Response* answer : {page_answer.get(), not_found.get(), not_allowed.get(), too_large.get()})
        MHD_add_response_header(answer, name.c_str(), value.c_str());
  }

  // The body stays the caller's: the page lives as long as the daemon that sends it.
  static Response response(std::string_view body) {
    return Response(
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT));
  }

  // Whether the request announces a body; the page needs none, so it is never read.
  static bool has_body(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
           (length != nullptr && std::string_view(length) != "0");
  }

  // GET and HEAD of the page itself; nothing else exists. A request the page cannot take is
  // refused as soon as its headers are in, before any body, and its connection closes; the others
  // are answered on the second call, once the library knows the request has ended, so that their
  // connection stays open for the next.
  static MHD_Result answer(void* self, MHD_Connection* connection, const char* path, const char* method, const char*,
                           const char*, std::size_t*, void** request_state) {
    const Daemon& daemon = *static_cast<const Daemon*>(self);
    const std::string_view verb(method);
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
      return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, daemon.not_allowed.get());
    if (has_body(connection))
      return MHD_queue_response(connection, MHD_HTTP_CONTENT_TOO_LARGE, daemon.too_large.get());
    if (*request_state == nullptr) {
      *request_state = self;  // headers seen
      return MHD_YES;
    }
    if (std::string_view(path) != "/") return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, daemon.not_found.get());
    return MHD_queue_response(connection, MHD_HTTP_OK, daemon.page_answer.get());
  }

  // Starts serving on `address`; false when it cannot listen there. The library reuses an address
  // (SO_REUSEADDR) but not a port in use (SO_REUSEPORT): a second slate on the port fails instead
  // of sharing the requests with the first.
  bool listen(const sockaddr_in& address) {
    running.reset(MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD, ntohs(address.sin_port), nullptr, nullptr, &Daemon::answer, this,
        MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_LIMIT, kConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_END));
    return running != nullptr;
  }

  int port() const { return MHD_get_daemon_info(running.get(), MHD_DAEMON_INFO_BIND_PORT)->port; }

  const std::string page;
  const Response page_answer, not_found, not_allowed, too_large;
  // Last, so that it stops before the answers and the page it sends go.
  std::unique_ptr<MHD_Daemon, DaemonStop> running;
};

Result<std::unique_ptr<SlateServer>> SlateServer::start(const ListenAddress& where, std::optional<std::uint16_t> device) {
  auto daemon = std::make_unique<Daemon>(slate_page(device));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(where.port));
  if (::inet_pton(AF_INET, where.host.c_str(), &address.sin_addr) != 1 || !daemon->listen(address))
    return fail(bind_error(where.host, where.port));
  const int port = daemon->port();
  return std::unique_ptr<SlateServer>(new SlateServer(std::move(daemon), where.host, port));
}

SlateServer::SlateServer(std::unique_ptr<Daemon> daemon, std::string host, int port)
    : daemon_(std::move(daemon)), host_(std::move(host)), port_(port) {}

SlateServer::~SlateServer() = default;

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
