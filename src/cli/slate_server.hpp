#pragma once
// The slate page, served to the browsers on the set: one page, embedded in the program, and
// nothing else. A phone that opens it shows the live clock code and the settings codes the
// cameras film.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Where the server listens: an IPv4 address and a port (0: any free one).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// "ADDRESS:PORT", e.g. "0.0.0.0:8470".
Result<ListenAddress> parse_listen_address(std::string_view text);

// The page, with `device` (if any) as the device number it starts with unless the browser
// was given or keeps another.
std::string slate_page(std::optional<std::uint16_t> device);

class SlateServer {
 public:
  // Listens on `where` and serves the page from a thread of its own until destroyed.
  static Result<std::unique_ptr<SlateServer>> start(const ListenAddress& where, std::optional<std::uint16_t> device);
  ~SlateServer();
  SlateServer(const SlateServer&) = delete;
  SlateServer& operator=(const SlateServer&) = delete;

  int port() const { return port_; }
  // Each address a browser can reach the page at, the ones other machines can use first.
  std::vector<std::string> addresses() const;

 private:
  struct Daemon;
  SlateServer(std::unique_ptr<Daemon> daemon, std::string host, int port);
  std::unique_ptr<Daemon> daemon_;
  std::string host_;
  int port_;
};

// `text` as a QR code drawn with block characters, two rows of modules per line, light on dark
// terminals and dark on light ones alike (the code is drawn dark on an explicit light ground).
std::string terminal_qr(const std::string& text);

}  // namespace orvane
