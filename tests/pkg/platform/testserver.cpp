#include "testserver.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "base/path.h"
#include "testsupport.h"

#ifdef _WIN32
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/http.h"
#else
#include <fstream>
#include <vector>

#include "devupdate.h"
#endif

namespace qvn::test {

namespace {

void writeServedFiles(const std::string& root) {
  writeFile(path::join(root, "small.txt"), kSmall);
  for (const char* name : {"big.bin", "stall.bin", "reset.bin", "wrong.bin", "noranges.bin", "trickle.bin", "silent.bin"}) {
    writeFile(path::join(root, name), bigContent());
  }
  writeFile(path::join(root, "slow.bin"), slowContent());
}

#ifdef _WIN32
std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') throw std::runtime_error(std::string(name) + " is not set: run under with_devupdate.sh");
  return v;
}

struct server {
  server() : base(env("QVN_DEVUPDATE_URL")), tlsBase(env("QVN_DEVUPDATE_TLS_URL")) {
    // The native folder as Wine's Z: drive sees it.
    std::string root = "Z:" + env("QVN_DEVUPDATE_ROOT");
    std::replace(root.begin(), root.end(), '/', '\\');
    writeServedFiles(root);
  }
  int requestCount(const std::string& path) {
    std::string body;
    auto got = platform::newHttpClient()->get(base + "/_stats", [&](std::string_view chunk) -> Status {
      body.append(chunk);
      return {};
    });
    if (!got || got->status != 200) throw std::runtime_error("no stats from the dev server");
    return nlohmann::json::parse(body)["requests"].value(path, 0);
  }
  std::string base;
  std::string tlsBase;
};
#else
struct server {
  server() {
    std::vector<std::string> args{"--root", dir.str()};
    std::ifstream in(QVN_DEVUPDATE_FAULTS);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    auto opts = devupdate::parseOptions(args);
    if (!opts) throw std::runtime_error(opts.error().text());
    writeServedFiles(dir.str());
    running = start(opts->cfg);
    base = "http://127.0.0.1:" + std::to_string(running->port());
    opts->cfg.tls = true;
    runningTls = start(opts->cfg);
    tlsBase = "https://127.0.0.1:" + std::to_string(runningTls->port());
  }
  static std::unique_ptr<devupdate::server> start(const devupdate::config& cfg) {
    auto s = devupdate::server::start(cfg);
    if (!s) throw std::runtime_error(s.error().text());
    return std::move(*s);
  }
  int requestCount(const std::string& path) { return running->requestCount(path); }
  TempDir dir;
  std::unique_ptr<devupdate::server> running;
  std::unique_ptr<devupdate::server> runningTls;
  std::string base;
  std::string tlsBase;
};
#endif

server& shared() {
  static server s;
  return s;
}

}  // namespace

std::string bigContent() {
  std::string s(3 * 1024 * 1024 + 17, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string fileUrl(const std::string& path) { return shared().base + "/downloads/client/" + path; }

std::string tlsFileUrl(const std::string& path) { return shared().tlsBase + "/downloads/client/" + path; }

int requestCount(const std::string& path) { return shared().requestCount(path); }

bool waitForRequests(const std::string& path, int count) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requestCount(path) < count) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string refusingUrl(const std::string& path) {
  static const int port = [] {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
    using addrLength = int;
#else
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket failed");
    using addrLength = socklen_t;
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addrLength length = sizeof address;
    // Bound and never listening; kept open (and so taken) until the process ends.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("bind failed");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
}

}  // namespace qvn::test
