// An install folder, a fake update server, a patch run and a patcherState
// whose every change is recorded, for the tests of the patch run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakehttp.h"
#include "patch/patcher.h"
#include "testsupport.h"

namespace qvn::test {

inline constexpr char kUpdateURL[] = "http://update.test";
inline constexpr char kManifestURL[] = "http://update.test/downloads/client/manifest.txt";

// The URL of a file on the fake server; the path as it must appear in a URL.
std::string fileURL(std::string_view urlPath);

// count blocks of blockSize bytes in which no two blocks are alike: the old
// version of a file for the block delta tests.
std::string distinctBlocks(size_t count, uint32_t blockSize);

// XXH64 of content as the manifest writes it.
std::string xxh64Hex(std::string_view content);

class patchSetup {
 public:
  patchSetup();

  // Adds a manifest line for path, with content's hash and its size (or the
  // size given, when the manifest is to announce another).
  void list(const std::string& path, std::string_view content, std::optional<int64_t> size = std::nullopt);
  // Serves the manifest built by list() with status 200.
  void serveManifest();
  // Serves content under urlPath (the manifest path as a URL holds it).
  void serveFile(const std::string& urlPath, std::string content, fakeRoute route = {});
  void writeLocal(const std::string& manifestPath, const std::string& content);
  std::string readLocal(const std::string& manifestPath) const;
  bool localExists(const std::string& manifestPath) const;

  void run() { patcher.run(*state, install.str(), http); }

  // Every state the record went through, in order.
  std::vector<patcherProgress> seen() const;
  // The ".tmp" files anywhere in the install folder.
  std::vector<std::string> leftoverTemps() const;

  TempDir install;
  fakeHttpClient http;
  std::string manifest;
  std::shared_ptr<patcherState> state;
  patchRun patcher{kUpdateURL};

 private:
  mutable std::mutex seenMu_;
  std::vector<patcherProgress> seen_;
};

}  // namespace qvn::test
