// The dev update server: serves a folder under "/downloads/client/" on
// 127.0.0.1, with faults injected per path for the patcher's tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::devupdate {

// Faults by path below "/downloads/client/", after percent-decoding
// ("data/a.pak"). A path without a fault is served from the folder.
struct faultSet {
  std::map<std::string, int> status;            // answered with this status and a short text body
  std::map<std::string, std::string> redirect;  // answered 302 with this Location
  std::set<std::string> reset;                  // half the body (of a range: half the range), then the connection is closed
  std::set<std::string> stall;                  // the headers, then nothing until the server stops
  std::set<std::string> wrongBytes;             // the file with every byte inverted
  std::map<std::string, int64_t> bytesPerSecond;  // the body at this rate
  std::map<std::string, int64_t> trickleMs;       // the body one byte at a time, one every this many ms
  std::set<std::string> silentMidBody;            // half the body (of a range: half the range), then nothing until the server stops
  std::set<std::string> hold;                   // the headers, then the body once GET /_release was asked
  std::set<std::string> ignoreRanges;           // a range request answered 200 with the whole file
};

struct config {
  std::string root;
  uint16_t port = 0;  // 0: a free port
  bool tls = false;   // HTTPS with a self-signed certificate made at start
  faultSet faults;
};

class server {
 public:
  // Listens at once and serves on background threads until stopped.
  static Result<std::unique_ptr<server>> start(config cfg);
  virtual ~server() = default;

  virtual uint16_t port() const = 0;
  // Requests for a path below "/downloads/client/" so far, faulted or not.
  virtual int requestCount(const std::string& path) const = 0;
  // Ends stalls and slow bodies, closes every connection and waits for the
  // serving threads. Also done by the destructor.
  virtual void stop() = 0;
};

// Writes root/manifest.txt: every regular file below root but that one, in
// byte order of path, with its XXH64 and size.
Status makeManifest(const std::string& root);

struct options {
  config cfg;
  bool makeManifest = false;
};

// The program's command line (without the program name):
//   --root DIR  --port N  --make-manifest  --tls
//   --status PATH=CODE  --redirect PATH=URL  --reset PATH  --stall PATH
//   --wrong-bytes PATH  --slow PATH=BYTES_PER_SECOND  --hold PATH  --ignore-ranges PATH
//   --trickle PATH=MILLISECONDS_PER_BYTE  --silent-mid-body PATH
Result<options> parseOptions(const std::vector<std::string>& args);

}  // namespace qvn::devupdate
