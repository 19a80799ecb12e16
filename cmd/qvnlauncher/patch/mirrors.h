// Where the patch run fetches game files from: the mirrors a signed release
// names, each file from a mirror of its own, and the update URL last.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

class downloadSources {
 public:
  // A mirror that failed this many times is passed over for the rest of the run.
  static constexpr int kMaxMirrorFailures = 3;

  downloadSources(std::string updateURL, std::vector<std::string> mirrors);

  // The base URLs to try for a manifest path, in order: the mirrors, from
  // one chosen by the path alone (so that a CDN keeps each file warm on one
  // mirror), less those that failed too often; then the update URL.
  [[nodiscard]] std::vector<std::string_view> forPath(std::string_view manifestPath) const;
  // A download from base failed (connection, status, stall, size or hash).
  void failed(std::string_view base);

 private:
  std::string updateURL_;
  std::vector<std::string> mirrors_;
  std::unique_ptr<std::atomic<int>[]> failures_;
};

}  // namespace qvn
