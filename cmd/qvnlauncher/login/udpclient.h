// The launcher's client of the login service: one datagram connection,
// numbered requests, replies awaited by their command, and on top of them the
// handshake, the reachability check, the logins (here) and the lobby requests
// (lobby.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "login/lobbyreplies.h"
#include "login/udpconn.h"
#include "modernqvn/protocol/codes.h"
#include "login/udpdial.h"

namespace qvn {

// How long each exchange waits for its reply (the handshake: per try).
// Tests pass shorter ones.
struct udpClientWaits {
  std::chrono::milliseconds Connect{3000};
  std::chrono::milliseconds Ping{2000};
  std::chrono::milliseconds Login{10000};
  std::chrono::milliseconds Lobby{10000};
};

// Every operation but Close blocks, for seconds at worst, and belongs on a
// background task. Exchanges on one client take turns; a Close (or Connect)
// from another thread ends a running exchange with an error.
class udpClient {
 public:
  explicit udpClient(udpClientWaits waits = {}, udpDialFunc dial = nullptr);

  // Closes any earlier connection and numbers requests from 0 again.
  Status Connect(const std::string& host, int port);
  // Safe at any time, from any thread, connected or not.
  void Close();

  Status SendConnect();
  // Connects, asks once and closes again: whether the service answered.
  bool Ping(const std::string& host, int port);
  // The remember token for the next token login, possibly empty; the error's
  // text is the one the player is shown.
  Result<std::string> Login(const std::string& account, const std::string& password);
  Result<std::string> TokenLogin(const std::string& account, const std::string& token);
  // The account of the last successful login; empty before one.
  std::string Username() const;

  Result<std::vector<serverInfo>> GetServers();
  // Fails when the request cannot be sent, or when no reply of the list came
  // before the wait ended; otherwise the characters that came before the
  // list ended or the wait ran out.
  Result<std::vector<charInfo>> GetCharacters();
  Status CreateCharacter(uint8_t slot, const std::string& name, uint8_t charClass);
  Status DeleteCharacter(uint8_t slot);
  Result<gameserverAddr> GetGameserverAddr(uint8_t slot);

 private:
  class exchange;
  struct response {
    uint16_t Command = 0;
    std::vector<uint8_t> Data;
  };

  // The caller holds mu.
  uint32_t nextSeq();
  // The rest need a running exchange.
  Status sendRaw(uint8_t command, std::span<const uint8_t> body);
  Result<response> recvResponse(std::chrono::nanoseconds timeout);
  Result<std::vector<uint8_t>> recvSpecific(uint16_t command, std::chrono::nanoseconds timeout);
  void acknowledge(uint32_t sequence);
  Status handshake(int tries, std::chrono::milliseconds wait);
  Result<std::string> login(uint8_t command, const std::string& account, const std::string& secret);
  Result<std::string> parseLoginReply(std::span<const uint8_t> data, const std::string& account);
  // sendRaw, then recvSpecific: the awaited reply's data.
  Result<std::vector<uint8_t>> request(uint8_t command, std::span<const uint8_t> body, uint16_t awaited,
                                       std::chrono::milliseconds wait);

  const udpClientWaits waits;
  const udpDialFunc dial;

  // Guards conn, sendSeq and username. Taken alone, or inside exchangeMu,
  // never the other way round, and never across a network wait.
  mutable std::mutex mu;
  std::shared_ptr<udpConn> conn;
  uint32_t sendSeq = 0;
  std::string username;

  // Held for a whole exchange, so that two tasks never share the sequence
  // numbers or take each other's replies.
  std::mutex exchangeMu;
  // The connection the running exchange began on, kept alive until it ends
  // even when Close drops conn. Touched only by the holder of exchangeMu.
  std::shared_ptr<udpConn> exchangeConn;
};

// One exchange at a time, pinned to the connection open when it began: a
// Close or Connect from another thread then ends it with the connection's
// closed error instead of taking the socket from under it.
class udpClient::exchange {
 public:
  explicit exchange(udpClient& client) : client_(client), turn_(client.exchangeMu) {
    std::lock_guard lock(client.mu);
    client.exchangeConn = client.conn;
  }
  ~exchange() { client_.exchangeConn.reset(); }
  exchange(const exchange&) = delete;
  exchange& operator=(const exchange&) = delete;

 private:
  udpClient& client_;
  std::lock_guard<std::mutex> turn_;
};

}  // namespace qvn
