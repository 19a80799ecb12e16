#include "patchsetup.h"

#include <cstdio>
#include <filesystem>

#include <xxhash.h>

#include "base/path.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/replacefile.h"

namespace qvn::test {

namespace fs = std::filesystem;

std::string fileURL(std::string_view urlPath) { return std::string(kUpdateURL) + "/downloads/client/" + std::string(urlPath); }

std::string xxh64Hex(std::string_view content) {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(XXH64(content.data(), content.size(), 0)));
  return out;
}

patchSetup::patchSetup()
    : state(std::make_shared<patcherState>([this](const patcherProgress& now) {
        std::lock_guard lock(seenMu_);
        seen_.push_back(now);
      })) {}

std::string distinctBlocks(size_t count, uint32_t blockSize) {
  std::string s;
  uint64_t x = 88172645463325252ull;  // xorshift64: no repeats within a test's sizes
  while (s.size() < count * blockSize) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s.push_back(static_cast<char>(x));
  }
  return s;
}

void patchSetup::list(const std::string& path, std::string_view content, std::optional<int64_t> size) {
  manifest += xxh64Hex(content) + "\t" + path + "\t" +
              std::to_string(size.value_or(static_cast<int64_t>(content.size()))) + "\n";
}

void patchSetup::serveManifest() { http.serve(kManifestURL, fakeRoute{.body = manifest}); }

void patchSetup::serveFile(const std::string& urlPath, std::string content, fakeRoute route) {
  route.body = std::move(content);
  http.serve(fileURL(urlPath), std::move(route));
}

void patchSetup::writeLocal(const std::string& manifestPath, const std::string& content) {
  const std::string path = localPath(install.str(), manifestPath);
  (void)platform::makeDirectories(path::directoryOf(path));
  writeFile(path, content);
}

std::string patchSetup::readLocal(const std::string& manifestPath) const {
  return readFile(localPath(install.str(), manifestPath));
}

bool patchSetup::localExists(const std::string& manifestPath) const {
  return platform::fileStatus(localPath(install.str(), manifestPath)).has_value();
}

std::vector<patcherProgress> patchSetup::seen() const {
  std::lock_guard lock(seenMu_);
  return seen_;
}

std::vector<std::string> patchSetup::leftoverTemps() const {
  std::vector<std::string> temps;
  for (const auto& entry : fs::recursive_directory_iterator(install.path())) {
    // A download's (NAME.tmp) or a replaced file's (NAME.tmp-...).
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".tmp" || name.find(platform::kTemporaryMarker) != std::string::npos) {
      temps.push_back(name);
    }
  }
  return temps;
}

}  // namespace qvn::test
