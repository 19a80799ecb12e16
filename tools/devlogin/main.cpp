// qvn-devlogin: the dev login service as a program. Prints where it listens on
// its first line and answers until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "modernqvn/protocol/decoder.h"
#include "options.h"
#include "service.h"

int main(int argc, char** argv) {
  qvn::protocol::InstallCommandTable();
  const auto config = qvn::devlogin::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!config) {
    std::fprintf(stderr, "qvn-devlogin: %s\n%s", config.error().text().c_str(), qvn::devlogin::kUsage);
    return 2;
  }
  auto data = qvn::devlogin::loadLobbyData(config->dataPath);
  if (!data) {
    std::fprintf(stderr, "qvn-devlogin: %s\n", data.error().text().c_str());
    return 1;
  }
  // Blocked before the service's thread starts, so that only sigwait takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto service = qvn::devlogin::service::start(*config, std::move(*data));
  if (!service) {
    std::fprintf(stderr, "qvn-devlogin: %s\n", service.error().text().c_str());
    return 1;
  }
  std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>((*service)->port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  (*service)->stop();
  return 0;
}
