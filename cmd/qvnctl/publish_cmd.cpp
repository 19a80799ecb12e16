// qvnctl publish: turns a game folder into what an update server serves, the
// files under downloads/client/ and the manifest with its release header,
// signed by the publisher when a key is given.
#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "args.h"
#include "base/path.h"
#include "base/text.h"
#include "commands.h"
#include "patch/blockindex.h"
#include "patch/cache.h"
#include "patch/manifest.h"
#include "patch/release.h"
#include "platform/files.h"
#include "platform/filetree.h"
#include "platform/process.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"
#include "printable.h"
#include "progressline.h"
#include "sign/der.h"
#include "signingkey.h"

namespace qvn::ctl {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] = "usage: qvnctl publish GAME_DIR OUT_DIR --release N [--sign KEY.pem [--passphrase-file FILE]] [--mirror URL]...\n";
constexpr char kHelp[] =
    "usage: qvnctl publish GAME_DIR OUT_DIR --release N [--sign KEY.pem [--passphrase-file FILE]] [--mirror URL]...\n"
    "\n"
    "Writes what an update server serves for the game files under GAME_DIR: each\n"
    "regular file (links are not followed) under OUT_DIR/downloads/client/, beside\n"
    "every file of 1 MiB or more its block index FILE.qvnblocks (so that players\n"
    "fetch only the blocks that changed), then manifest.txt with the release\n"
    "number and the mirrors, and with --sign its signature manifest.txt.sig. Files\n"
    "of an earlier release in OUT_DIR that the new manifest does not list are\n"
    "removed. Progress goes to standard error.\n"
    "\n"
    "  --release N     the release number, above the one OUT_DIR already holds\n"
    "  --sign KEY.pem  the publisher's EC P-256 private key (qvnctl keygen); an encrypted\n"
    "                  key's passphrase is asked on the terminal\n"
    "  --passphrase-file FILE\n"
    "                  read that passphrase from the first line of FILE instead\n"
    "  --mirror URL    a server holding the same tree (http or https base URL); may repeat\n";
constexpr option kOptions[] = {{"--release", true}, {"--sign", true}, {"--passphrase-file", true}, {"--mirror", true}};

constexpr std::string_view kManifestName = "manifest.txt";
constexpr std::string_view kSignatureName = "manifest.txt.sig";
constexpr size_t kCopyChunkBytes = size_t{1} << 20;

struct copiedFile {
  std::string hash;
  std::optional<blockIndex> index;  // for a file of kBlockIndexMinFileSize or more
};

// Copies src to dst through a temporary file beside it, then hashes and, for
// a file of size bytes large enough, indexes the temporary file's bytes: the
// hash describes what will be served even when the source changes meanwhile.
// The copy stays inside the kernel where the system can; each piece is read
// back and hashed just after it is copied, while it is still in the cache.
Result<copiedFile> copyHashed(const std::string& src, const std::string& dst, int64_t size) {
  auto in = platform::openFile(src, platform::OpenMode::read);
  if (!in) return fail(wrap(src, std::move(in.error())));
  if (auto made = platform::makeDirectories(path::directoryOf(dst)); !made) return fail(wrap(dst, std::move(made.error())));
  const std::string temp = dst + ".publish.tmp";
  (void)platform::removeFile(temp);  // a cut run's leftover; the open below reports what matters
  auto out = platform::openFile(temp, platform::OpenMode::createTruncate, 0644);
  if (!out) return fail(wrap(temp, std::move(out.error())));
  const auto failed = [&](const std::string& what, Error cause) {
    out->close();
    (void)platform::removeFile(temp);
    return fail(wrap(what, std::move(cause)));
  };
  thread_local const std::unique_ptr<char[]> buf(new char[kCopyChunkBytes]);
  // An indexed file's hash comes with its index.
  std::optional<blockIndexer> indexer;
  XXH64_state_t state;
  if (size >= kBlockIndexMinFileSize)
    indexer.emplace(size);
  else
    XXH64_reset(&state, 0);
  uint64_t at = 0;
  for (;;) {
    auto copied = in->copyTo(*out, at, kCopyChunkBytes);
    if (!copied) return failed(src + " to " + temp, std::move(copied.error()));
    if (*copied == 0) break;
    for (size_t done = 0; done < *copied;) {
      auto got = out->readAt(at + done, buf.get() + done, *copied - done);
      if (!got) return failed(temp, std::move(got.error()));
      if (*got == 0) return failed(temp, Error("shorter than what was copied into it"));
      done += *got;
    }
    if (indexer)
      indexer->update({buf.get(), *copied});
    else
      XXH64_update(&state, buf.get(), *copied);
    at += *copied;
  }
  if (at != static_cast<uint64_t>(size))
    return failed(src, Error("the file changed while it was published (" + std::to_string(at) + " bytes, not " +
                             std::to_string(size) + ")"));
  out->close();
  copiedFile copied;
  if (indexer) {
    auto index = indexer->finish();
    if (!index) return failed(src, std::move(index.error()));
    copied.hash = hex16(index->fileHash);
    copied.index = std::move(*index);
  } else {
    copied.hash = hex16(XXH64_digest(&state));
  }
  if (auto renamed = platform::renameFile(temp, dst); !renamed) {
    (void)platform::removeFile(temp);
    return fail(wrap(dst, std::move(renamed.error())));
  }
  return copied;
}

// Copies the file of entry from the game folder into root and, when it is
// large enough, writes its block index beside it; fills in the entry's hash
// and index hash.
Status publishFile(const std::string& gameDir, const std::string& root, manifestEntry& entry) {
  auto copied = copyHashed(localPath(gameDir, entry.path), localPath(root, entry.path), entry.size);
  if (!copied) return fail(std::move(copied.error()));
  entry.hash = copied->hash;
  entry.blocks.clear();
  if (copied->index) {
    const std::string encoded = encodeBlockIndex(*copied->index);
    const std::string indexPath = localPath(root, blockIndexName(entry.path));
    if (auto written = platform::replaceFile(indexPath, encoded); !written)
      return fail(wrap(indexPath, std::move(written.error())));
    entry.blocks = hex16(XXH64(encoded.data(), encoded.size(), 0));
  }
  return {};
}

Result<uint64_t> parseReleaseOption(std::string_view text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0)
    return fail("--release wants a whole number from 1 up, not '" + std::string(text) + "'");
  return n;
}

// The release OUT_DIR already serves, 0 when none (or no release line).
Result<uint64_t> publishedRelease(const std::string& root) {
  const std::string manifest = path::join(root, std::string(kManifestName));
  auto text = platform::readWholeFile(manifest);
  if (!text) {
    if (platform::isNotFound(text.error())) return uint64_t{0};
    return fail(wrap(manifest, std::move(text.error())));
  }
  auto header = readReleaseHeader(*text);
  if (!header) return fail(wrap(manifest, std::move(header.error())));
  return header->release.value_or(0);
}

// Every check that needs no file written: a name the manifest cannot hold,
// one the server needs for itself, two names the launcher would take for one
// file.
Result<std::vector<manifestEntry>> plannedEntries(const std::string& gameDir) {
  std::vector<std::string> paths;
  if (auto collected = platform::collectFiles(fs::path(std::u8string(gameDir.begin(), gameDir.end())), "", paths);
      !collected)
    return fail(std::move(collected.error()));
  std::sort(paths.begin(), paths.end());
  std::vector<manifestEntry> entries;
  std::set<std::string> identities;
  for (const std::string& p : paths) {
    const auto status = platform::fileStatus(localPath(gameDir, p));
    if (!status) return fail(wrap(p, std::move(status.error())));
    manifestEntry entry{std::string(16, '0'), p, static_cast<int64_t>(status->size)};
    if (parseManifest(manifestText({entry})) != std::vector{entry})
      return fail(p + ": a manifest cannot name this file");
    // The players' files are Windows files: names that differ only in case
    // are one file there, whatever system publishes them.
    const std::string identity = text::toLower(p);
    if (identity == kManifestName || identity == kSignatureName)
      return fail(p + ": the update server serves its manifest under this name");
    // Compared as Windows compares names, as the players' files are.
    if (isBlockIndexName(identity))
      return fail(p + ": the update server serves block indexes under names ending in " +
                  std::string(kBlockIndexSuffix) + "; rename the file");
    if (!identities.insert(identity).second)
      return fail(p + ": another file has the same name on Windows (the names differ only in case)");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Copies and hashes the files on every core, largest first.
Status copyAll(const std::string& gameDir, const std::string& root, std::vector<manifestEntry>& entries,
               progressReport& report) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].size > entries[b].size; });
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;
  std::atomic<size_t> next{0};
  std::atomic<int64_t> copiedBytes{0};
  std::atomic<size_t> copiedFiles{0};
  std::mutex failMu;
  std::optional<Error> failure;
  auto worker = [&] {
    for (;;) {
      {
        std::lock_guard lock(failMu);
        if (failure) return;
      }
      const size_t k = next++;
      if (k >= order.size()) return;
      manifestEntry& e = entries[order[k]];
      if (auto published = publishFile(gameDir, root, e); !published) {
        std::lock_guard lock(failMu);
        if (!failure) failure = std::move(published.error());
        return;
      }
      const int64_t bytes = copiedBytes += e.size;
      const size_t files = ++copiedFiles;
      report({total > 0 ? static_cast<double>(bytes) / static_cast<double>(total) : 1.0,
              "Publishing " + std::to_string(files) + " of " + std::to_string(entries.size()) + " files..."});
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < std::min<size_t>(cores, order.size()); ++i) workers.emplace_back(worker);
    worker();
  }
  if (failure) return fail(std::move(*failure));
  return {};
}

// Files and folders under root that the new release does not list, the
// indexes of files that no longer have one among them. One that cannot be
// removed stays: no launcher fetches what the manifest does not list.
void removeStale(const std::string& root, const std::vector<manifestEntry>& entries) {
  std::set<std::string> keep{std::string(kManifestName), std::string(kSignatureName)};
  for (const manifestEntry& e : entries) {
    keep.insert(e.path);
    if (!e.blocks.empty()) keep.insert(blockIndexName(e.path));
  }
  std::vector<std::string> present;
  if (!platform::collectFiles(fs::path(std::u8string(root.begin(), root.end())), "", present)) return;
  std::set<std::string> folders;
  for (const std::string& p : present) {
    if (keep.contains(p)) continue;
    (void)platform::removeFile(localPath(root, p));
    for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0; slash = p.rfind('/', slash - 1))
      folders.insert(p.substr(0, slash));
  }
  // Deepest first; a folder that still holds a file of the release stays.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) (void)platform::removeEmptyDirectory(localPath(root, *it));
}

}  // namespace

int publishCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (!cl) return usageError(err, "publish", cl.error().text(), kUsage);
  if (cl->help) {
    out << kHelp;
    return 0;
  }
  if (cl->operands.size() != 2) return usageError(err, "publish", "a game folder and an output folder wanted", kUsage);
  if (cl->operands[0].empty() || cl->operands[1].empty()) return usageError(err, "publish", "empty folder name", kUsage);
  const std::string* releaseText = cl->value("--release");
  if (releaseText == nullptr) return usageError(err, "publish", "--release N is required", kUsage);
  const auto release = parseReleaseOption(*releaseText);
  if (!release) return usageError(err, "publish", release.error().text(), kUsage);
  const std::vector<std::string> mirrors = cl->valuesOf("--mirror");
  for (const std::string& m : mirrors) {
    if (!isMirrorURL(m))
      return usageError(err, "publish", "--mirror wants an absolute http or https URL, not '" + printable(m) + "'",
                        kUsage);
  }
  const auto failed = [&](std::string_view what) {
    err << "qvnctl publish: " << printable(what, true) << '\n';
    return 1;
  };

  std::optional<platform::ecPrivateKey> key;
  if (const std::string* keyFile = cl->value("--sign")) {
    auto read = loadSigningKey(*keyFile, cl->value("--passphrase-file"));
    if (!read) return failed(read.error().text());
    key = *read;
  } else if (cl->value("--passphrase-file") != nullptr) {
    return usageError(err, "publish", "--passphrase-file goes with --sign", kUsage);
  }

  const std::string& gameDir = cl->operands[0];
  const std::string root = path::join(path::join(cl->operands[1], "downloads"), "client");
  const auto previous = publishedRelease(root);
  if (!previous) return failed(previous.error().text());
  if (*release <= *previous)
    return failed("release " + std::to_string(*release) + " is not above release " + std::to_string(*previous) +
                  " already published in " + cl->operands[1]);
  auto entries = plannedEntries(gameDir);
  if (!entries) return failed(entries.error().text());

  // The files first: the manifest that names them is written last, so a
  // server never serves a manifest whose files are not in place.
  progressReport report(err, platform::standardErrorIsTerminal(), platform::standardErrorColumns());
  if (auto copied = copyAll(gameDir, root, *entries, report); !copied) {
    report.end();
    return failed(copied.error().text());
  }
  std::string manifest = "#release\t" + std::to_string(*release) + "\n";
  for (const std::string& m : mirrors) manifest += "#mirror\t" + m + "\n";
  manifest += manifestText(*entries);
  std::optional<std::string> signature;
  if (key) {
    auto sig = platform::signP256Sha256(*key, manifest);
    if (!sig) {
      report.end();
      return failed(sig.error().text());
    }
    signature = sign::writeDerSignature(*sig);
  }
  report({1.0, "Writing the manifest..."});
  report.end();
  const std::string manifestPath = path::join(root, std::string(kManifestName));
  const std::string signaturePath = path::join(root, std::string(kSignatureName));
  if (auto written = platform::replaceFile(manifestPath, manifest); !written) return failed(written.error().text());
  if (signature) {
    if (auto written = platform::replaceFile(signaturePath, *signature); !written) return failed(written.error().text());
  } else {
    // A signature of an earlier release would not fit this manifest. One that
    // cannot be removed fails a launcher's check as a missing one would.
    (void)platform::removeFile(signaturePath);
  }
  removeStale(root, *entries);

  int64_t bytes = 0;
  for (const manifestEntry& e : *entries) bytes += e.size;
  out << "published release " << *release << ": " << entries->size() << " files, " << bytes << " bytes"
      << (signature ? ", signed" : "") << '\n';
  return 0;
}

}  // namespace qvn::ctl
