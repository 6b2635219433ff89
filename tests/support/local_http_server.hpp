#pragma once
// An HTTP server on 127.0.0.1 for one test: add routes, start it, and it stops with the test.

#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace orvane::testing {

class LocalHttpServer {
 public:
  // Plain http.
  LocalHttpServer() : server_(std::make_unique<httplib::Server>()) {}
  // HTTPS with the given certificate and key files.
  LocalHttpServer(const std::string& certificate, const std::string& key)
      : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())), scheme_("https") {}
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  ~LocalHttpServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // Add routes before start().
  httplib::Server& routes() { return *server_; }

  // Listens on a free port of 127.0.0.1 only.
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    if (!wait_until([this] { return server_->is_running(); })) throw std::runtime_error("server did not start");
  }

  std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orvane::testing
