// What qvnctl verify checks of a published tree: the manifest as publish
// writes it, its signature, and every file and block index it names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patch/manifest.h"
#include "patch/release.h"

namespace qvn::ctl {

// One thing that does not hold, about a file (its path under
// downloads/client/, or a URL) and what is wrong with it.
struct treeProblem {
  std::string where;
  std::string what;
};

// The published tree at root (OUT_DIR/downloads/client) as verify reads it.
struct publishedTree {
  std::string root;
  std::string manifest;   // the bytes of manifest.txt
  std::string signature;  // the bytes of manifest.txt.sig, empty when there is none
  std::vector<manifestEntry> entries;
};

// Reads the manifest and its signature; a manifest that cannot be read is
// the one problem.
[[nodiscard]] Result<publishedTree> readPublishedTree(const std::string& outDir);

// The manifest's own problems: a signature by none of keys (none checked
// when keys is empty), no release number on a signed tree, a line the
// launcher does not read as written or that publish would refuse.
std::vector<treeProblem> checkManifest(const publishedTree& tree, const publisherKeys& keys);

// Runs job(i) for i below count on every core, the largest first as size(i)
// tells; each job's problems are gathered and given back sorted.
std::vector<treeProblem> onAllCores(size_t count, unsigned threads, const std::function<int64_t(size_t)>& size,
                                    const std::function<std::vector<treeProblem>(size_t)>& job);

// Every listed file present with its size and hash, every announced block
// index present with its hash, on all cores.
std::vector<treeProblem> checkFiles(const publishedTree& tree);

}  // namespace qvn::ctl
