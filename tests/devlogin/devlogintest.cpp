/*
 * Supplies the login tests with fixed lobby data and a running service, started from that data and
 * reached through a peer on the service's port.
 */
#include "devlogintest.h"

#include <stdexcept>

#include "modernqvn/protocol/decoder.h"

namespace qvn::test {

// Lyra stands before Aldric although her slot is higher, so replies in slot order prove sorting.
// Aldric names no server and gets the first. The 300 players do not fit in one byte, which
// exercises both bytes of that count.
const char kTestData[] = R"({
  "servers": [
    {"id": 1, "name": "Aurora", "online": true, "players": 42, "host": "127.0.0.1", "port": 7001},
    {"id": 9, "name": "Borealis", "online": false, "players": 300, "host": "game2.test", "port": 8014}
  ],
  "accounts": [
    {"user": "demo", "password": "secret", "characters": [
      {"slot": 1, "name": "Lyra", "class": 2, "level": 7, "server": 9},
      {"slot": 0, "name": "Aldric", "class": 0, "level": 12}
    ]},
    {"user": "empty", "password": "pw"},
    {"user": "full", "password": "pw", "characters": [
      {"slot": 0, "name": "Faye", "class": 0}, {"slot": 1, "name": "Finn", "class": 0},
      {"slot": 2, "name": "Flora", "class": 0}, {"slot": 3, "name": "Frey", "class": 0},
      {"slot": 4, "name": "Fritz", "class": 0}, {"slot": 5, "name": "Fable", "class": 0}
    ]}
  ]
})";

std::unique_ptr<devlogin::service> startService(const devlogin::devloginConfig& config) {
  // Done before the service starts, so that the command table is in place when the first datagram
  // arrives. Failures throw, which ends the test with the reason.
  protocol::InstallCommandTable();
  auto data = devlogin::parseLobbyData(kTestData);
  if (!data) throw std::runtime_error("test data: " + data.error().text());
  auto s = devlogin::service::start(config, std::move(*data));
  if (!s) throw std::runtime_error("start: " + s.error().text());
  return std::move(*s);
}

// The configuration is read here, so changes to config after this call do not reach the running
// service. The peer comes second because it needs the port.
void devloginTest::start() {
  service = startService(config);
  peer_ = std::make_unique<loginPeer>(service->port());
}

// Starts the service on first use, which leaves a test time to set config before it.
loginPeer& devloginTest::peer() {
  if (!peer_) start();
  return *peer_;
}

}  // namespace qvn::test
