// A scripted HTTP server on a free loopback port, in the test process, for the
// faults a real server library will not make: a reset in the middle of the
// headers, a chunked body cut short, headers without end, interim answers.
// Each connection reads one request head and then plays the script byte for
// byte, except that an HTTP/1.0 request gets none of the script's leading
// interim (1xx) answers, as a server may send such a client none. It runs the
// same natively and under Wine (Winsock).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvn::test {

struct rawStep {
  enum class kind {
    send,            // the bytes, as they are
    reset,           // the connection is reset (RST), nothing more is sent
    close,           // the connection is closed in order (FIN)
    endlessHeaders,  // header lines for as long as the client reads them
    slowHeaders,     // the same, a short line every few milliseconds
  };
  kind what;
  std::string bytes;  // for send
};

inline rawStep sendBytes(std::string bytes) { return {rawStep::kind::send, std::move(bytes)}; }
inline rawStep resetConnection() { return {rawStep::kind::reset, {}}; }
inline rawStep closeConnection() { return {rawStep::kind::close, {}}; }
inline rawStep endlessHeaders() { return {rawStep::kind::endlessHeaders, {}}; }
inline rawStep slowHeaders() { return {rawStep::kind::slowHeaders, {}}; }

class rawServer {
 public:
  // Every connection gets the whole script; a script that neither resets nor
  // closes ends with an orderly close.
  explicit rawServer(std::vector<rawStep> script);
  ~rawServer();
  rawServer(const rawServer&) = delete;
  rawServer& operator=(const rawServer&) = delete;

  // "http://127.0.0.1:PORT/" + path
  std::string url(const std::string& path) const;
  // Waits until an endless or slow header stream ended because the client stopped
  // reading it (its connection closed); false after a safety limit that only
  // a broken test reaches.
  bool waitForClientGone();
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(intptr_t connection);

  std::vector<rawStep> script_;
  mutable std::mutex requestsLock_;
  std::vector<std::string> requests_;
  intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> clientGone_{false};
  std::thread thread_;
};

}  // namespace qvn::test
