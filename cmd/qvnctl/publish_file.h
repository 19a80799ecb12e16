// One game file on its way into a published tree: hashed, indexed when large,
// looked through for a private key, and either found already in place (the
// copy there has the same hash) or copied to a staging name.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "patch/blockindex.h"

namespace qvn::ctl {

struct takenFile {
  std::string hash;                 // XXH64 in hex, of the bytes that will be served
  std::optional<blockIndex> index;  // for a file of kBlockIndexMinFileSize or more, unless kept
  bool kept = false;                // the served copy holds these very bytes and stays as it is, index and all
  bool holdsPrivateKey = false;     // a PEM private key among the bytes
};

// Takes the game file src of size bytes. servedHash is the hash of the copy
// already served under its name, when the last manifest vouches for it (same
// size, not written since): src is hashed, and when the hashes match that
// copy is kept (its links and its time stay). Otherwise src is copied to
// staged and the copy is hashed, so that the hash describes what will be
// served even when src changes meanwhile; an empty staged (a dry run) reads
// src only.
[[nodiscard]] Result<takenFile> takeFile(const std::string& src, const std::optional<std::string>& servedHash,
                                         const std::string& staged, int64_t size);

}  // namespace qvn::ctl
