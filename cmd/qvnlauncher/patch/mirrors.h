// Where the patch run fetches game files from: the mirrors a signed release
// names, each file from a mirror of its own, and the update URL last.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

// Safe to use from every worker of the run at once.
class downloadSources {
 public:
  downloadSources(std::string updateURL, std::vector<std::string> mirrors);

  // The base URLs to try for a manifest path, in order: the mirrors, from
  // one chosen by the path alone (so that a CDN keeps each file warm on one
  // mirror), less those that failed; then the update URL.
  [[nodiscard]] std::vector<std::string_view> forPath(std::string_view manifestPath) const;
  // A download from base failed (connection, status, stall, too slow, size
  // or hash): a mirror is passed over for the rest of the run, for every
  // file, so that a mirror that is down costs one attempt and not one per
  // file. The update URL, the last resort, stays.
  void failed(std::string_view base);

 private:
  std::string updateURL_;
  std::vector<std::string> mirrors_;
  std::unique_ptr<std::atomic<bool>[]> dropped_;
};

}  // namespace qvn
