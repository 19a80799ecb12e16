// What the dev login service is started with: where it listens, its data and
// the fault knobs that tests of the launcher's client turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qvn::devlogin {

struct faultKnobs {
  // Takes every datagram and sends nothing back, not even acknowledgements.
  bool silent = false;
  // The character list's request is acknowledged (and logged) but never
  // answered: an account whose list does not come, as against one without
  // characters.
  bool unansweredCharacters = false;
  // The first N requests are dropped as if lost on the way.
  uint32_t dropFirst = 0;
  // Each reply is preceded by this many datagrams the client must skip.
  uint32_t garbageFirst = 0;
  // Each reply is first sent from another port of this host.
  bool wrongPortFirst = false;
  // Each reply leaves this long after its request came.
  std::chrono::milliseconds delay{0};
  // Every login, by password or token, is refused with this reason code.
  std::optional<uint8_t> refuseLogin;
};

struct devloginConfig {
  // 0: any free port.
  uint16_t port = 0;
  // The JSON file with accounts, servers and characters.
  std::string dataPath;
  // When set, one line per request answered is appended to this file (see
  // lobby.h), so that a test driving a client can see what reached the service.
  std::string logPath;
  // Replies as raw messages (command byte, then data) instead of framed ones.
  bool rawReplies = false;
  // Reliable replies are sent again this often until acknowledged, at most
  // maxSends times in all.
  std::chrono::milliseconds retransmitInterval{500};
  uint32_t maxSends = 5;
  faultKnobs faults;
};

}  // namespace qvn::devlogin
