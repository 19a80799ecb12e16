#include "publishedtree.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "base/path.h"
#include "base/namefold.h"
#include "base/text.h"
#include "patch/blockindex.h"
#include "patch/filehash.h"
#include "patch/limits.h"
#include "patch/manifestpath.h"
#include "patch/ownfiles.h"
#include "platform/files.h"
#include "platform/wholefile.h"

namespace qvn::ctl {

namespace {

constexpr std::string_view kManifestName = "manifest.txt";
constexpr std::string_view kSignatureName = "manifest.txt.sig";

// The entry a line holds when the launcher reads it exactly as written, and
// publish could have written it.
std::optional<std::string> lineProblem(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  const auto entries = parseManifest(text);
  if (entries.size() != 1 || manifestText(entries) != text) return "not an entry the launcher reads as written";
  const manifestEntry& e = entries[0];
  if (normalManifestPath(e.path) != e.path) return "a path the launcher refuses or reads differently";
  const std::string identity = text::toLower(e.path);
  if (identity == kManifestName || identity == kSignatureName) return "the name of the manifest itself";
  if (isBlockIndexName(identity)) return "a block index's name listed as a game file";
  if (isLauncherOwnFile(e.path)) return "a file the launcher keeps for itself";
  return std::nullopt;
}

}  // namespace

Result<publishedTree> readPublishedTree(const std::string& outDir) {
  publishedTree tree;
  tree.root = path::join(path::join(outDir, "downloads"), "client");
  const std::string manifestPath = path::join(tree.root, std::string(kManifestName));
  auto manifest = platform::readWholeFile(manifestPath, kMaxManifestBytes);
  if (!manifest) return fail(wrap(manifestPath, std::move(manifest.error())));
  tree.manifest = std::move(*manifest);
  const std::string signaturePath = path::join(tree.root, std::string(kSignatureName));
  auto signature = platform::readWholeFile(signaturePath, kMaxSignatureFileBytes);
  if (signature) {
    tree.signature = std::move(*signature);
  } else if (!platform::isNotFound(signature.error())) {
    return fail(wrap(signaturePath, std::move(signature.error())));
  }
  tree.entries = parseManifest(tree.manifest);
  return tree;
}

std::vector<treeProblem> checkManifest(const publishedTree& tree, const publisherKeys& keys) {
  std::vector<treeProblem> problems;
  const std::string manifestName(kManifestName);
  if (!keys.empty()) {
    if (tree.signature.empty()) {
      problems.push_back({std::string(kSignatureName), "missing: the tree is not signed"});
    } else if (auto verdict = checkSignedManifest(keys, tree.manifest, tree.signature, 0); !verdict) {
      problems.push_back({std::string(kSignatureName), verdict.error().error.text()});
    }
  }
  if (auto header = readReleaseHeader(tree.manifest); !header) {
    problems.push_back({manifestName, header.error().text()});
  } else if (!keys.empty() && !header->release) {
    problems.push_back({manifestName, "names no release (#release line)"});
  }
  std::set<std::string> identities;
  size_t number = 0;
  for (size_t at = 0; at < tree.manifest.size();) {
    const size_t end = std::min(tree.manifest.find('\n', at), tree.manifest.size());
    const std::string_view line = std::string_view(tree.manifest).substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.starts_with("#")) continue;
    const std::string where = manifestName + " line " + std::to_string(number);
    if (auto problem = lineProblem(line)) {
      problems.push_back({where, *problem});
    } else if (!identities.insert(text::windowsNameKey(parseManifest(std::string(line) + "\n")[0].path)).second) {
      problems.push_back({where, "another entry names the same file on Windows (the names differ only in case)"});
    }
  }
  return problems;
}

std::vector<treeProblem> onAllCores(size_t count, unsigned threads, const std::function<int64_t(size_t)>& size,
                                    const std::function<std::vector<treeProblem>(size_t)>& job) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size(a) > size(b); });
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<treeProblem> problems;
  auto worker = [&] {
    for (size_t k = next++; k < order.size(); k = next++) {
      auto found = job(order[k]);
      if (found.empty()) continue;
      std::lock_guard lock(mu);
      for (treeProblem& p : found) problems.push_back(std::move(p));
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < std::min<size_t>(std::max(1u, threads), count); ++i) workers.emplace_back(worker);
    worker();
  }
  std::sort(problems.begin(), problems.end(),
            [](const treeProblem& a, const treeProblem& b) { return std::tie(a.where, a.what) < std::tie(b.where, b.what); });
  return problems;
}

std::vector<treeProblem> checkFiles(const publishedTree& tree) {
  const auto job = [&](size_t i) {
    std::vector<treeProblem> found;
    const manifestEntry& e = tree.entries[i];
    const std::string file = localPath(tree.root, e.path);
    const auto status = platform::fileStatus(file);
    if (!status) {
      found.push_back({e.path, platform::isNotFound(status.error()) ? "missing" : status.error().text()});
    } else if (status->isDirectory) {
      found.push_back({e.path, "a folder, not a file"});
    } else if (status->size != static_cast<uint64_t>(e.size)) {
      found.push_back({e.path, std::to_string(status->size) + " bytes, the manifest says " + std::to_string(e.size)});
    } else if (const std::string hash = hashFile(file); !hashMatches(hash, e.hash)) {
      found.push_back({e.path, hash.empty() ? "cannot be read" : "its hash " + hash + " is not the manifest's " + e.hash});
    }
    if (!e.blocks.empty()) {
      const std::string indexName = blockIndexName(e.path);
      auto index = platform::readWholeFile(localPath(tree.root, indexName));
      if (!index) {
        found.push_back({indexName, platform::isNotFound(index.error()) ? "missing" : index.error().text()});
      } else if (hex16(XXH64(index->data(), index->size(), 0)) != e.blocks) {
        found.push_back({indexName, "its hash is not the manifest's " + e.blocks});
      } else if (auto decoded = decodeBlockIndex(*index); !decoded || hex16(decoded->fileHash) != e.hash) {
        found.push_back({indexName, "does not describe the listed file"});
      }
    }
    return found;
  };
  return onAllCores(tree.entries.size(), std::thread::hardware_concurrency(),
                    [&](size_t i) { return tree.entries[i].size; }, job);
}

}  // namespace qvn::ctl
