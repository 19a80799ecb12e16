// qvn-devupdate: the dev update server as a program. Prints
// "listening 127.0.0.1:PORT" once it listens, then serves until killed.
#include <csignal>
#include <cstdio>
#include <vector>

#include "devupdate.h"

namespace {

int failWith(const qvn::Error& e) {
  std::fprintf(stderr, "qvn-devupdate: %s\n", e.text().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = qvn::devupdate::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!opts) return failWith(opts.error());
  if (opts->makeManifest) {
    if (auto s = qvn::devupdate::makeManifest(opts->cfg.root); !s) return failWith(s.error());
  }
  // Ended by a signal: block them here and wait for one, so that the server
  // stops in order (stalled bodies end, threads are joined).
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto server = qvn::devupdate::server::start(opts->cfg);
  if (!server) return failWith(server.error());
  std::printf("listening 127.0.0.1:%u\n", (*server)->port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&ends, &sig);
  (*server)->stop();
  return 0;
}
