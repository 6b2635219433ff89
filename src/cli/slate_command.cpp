/*
 * Validates the listen address, starts the page server, prints where it can be reached and then
 * parks the calling thread until a stop signal arrives. The server is a local of serve_slate, so
 * returning from that function is what ends the serving.
 */
#include "cli/slate_command.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/slate_server.hpp"

namespace orvane {

CLI::App* add_slate_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand(
      "slate", "Serve the slate page: a browser on the set shows the live clock code and the settings codes");
  command->add_option(
      "--listen", options.slate_listen,
      "ADDRESS:PORT to listen on (default: 127.0.0.1:8470; 0.0.0.0:8470 for phones on the set's network)");
  // The range keeps the value within the 16-bit device number the server takes, and refuses 0.
  command->add_option("--device", options.slate_device, "The device number the page starts with (1-65535)")
      ->check(CLI::Range(1, 65535));
  return command;
}

int serve_slate(const Options& options) {
  auto where = parse_listen_address(options.slate_listen);
  if (!where) {
    std::fprintf(stderr, "orvane-cli: %s\n", where.error().detailed_text().c_str());
    return 2;
  }
  // Blocked before the server's threads start, which inherit it: the signal is taken here alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  auto server = SlateServer::start(*where, options.slate_device);
  if (!server) {
    std::fprintf(stderr, "orvane-cli: %s\n", server.error().detailed_text().c_str());
    return 1;
  }
  const std::vector<std::string> addresses = (*server)->addresses();
  std::printf("The slate is served at:\n");
  for (const std::string& address : addresses) std::printf("  %s\n", address.c_str());
  std::printf("\n%s\nScan the code to open %s. Ctrl+C stops the slate.\n", terminal_qr(addresses.front()).c_str(),
              addresses.front().c_str());
  // The thread blocks next, so output still buffered, as when stdout is a pipe, would otherwise
  // stay unseen until exit.
  std::fflush(stdout);
  int signal = 0;
  // A signal that arrived during start-up is still pending here and ends the wait at once.
  sigwait(&stop_signals, &signal);
  return 0;
}

}  // namespace orvane
