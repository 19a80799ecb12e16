// qvnctl publish: turns a game folder into what an update server serves, the
// files under downloads/client/ and the manifest with its release header,
// signed by the publisher when a key is given.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <xxhash.h>

#include "args.h"
#include "base/namefold.h"
#include "base/path.h"
#include "base/text.h"
#include "commands.h"
#include "keymode.h"
#include "patch/blockindex.h"
#include "patch/filehash.h"
#include "patch/manifest.h"
#include "patch/ownfiles.h"
#include "patch/release.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"
#include "printable.h"
#include "progressline.h"
#include "publish_file.h"
#include "publish_memory.h"
#include "publish_place.h"
#include "publish_steps.h"
#include "publish_tree.h"
#include "sign/der.h"
#include "signingkey.h"

namespace qvn::ctl {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: qvnctl publish GAME_DIR OUT_DIR --release N [--sign KEY.pem [--passphrase-file FILE]] "
    "[--mirror URL]... [--dry-run] [--follow-links] [--rehash]\n";
constexpr char kHelp[] =
    "usage: qvnctl publish GAME_DIR OUT_DIR --release N [--sign KEY.pem [--passphrase-file FILE]] "
    "[--mirror URL]... [--dry-run] [--follow-links] [--rehash]\n"
    "\n"
    "Writes what an update server serves for the game files under GAME_DIR: each\n"
    "regular file under OUT_DIR/downloads/client/, beside every file of 1 MiB or\n"
    "more its block index FILE.qvnblocks (so that players fetch only the blocks\n"
    "that changed), then with --sign the signature manifest.txt.sig and last\n"
    "manifest.txt with the release number and the mirrors. A file whose bytes are\n"
    "already there is left as it is (its links and its time stay); files of an\n"
    "earlier release that the new manifest does not list are removed, and so is\n"
    "what stands in the way of a new file. qvnctl remembers the hash of each file\n"
    "it read (in the user's cache folder, with the file's identity and its write\n"
    "and change times) and reads a file again once it has changed. Symbolic\n"
    "links, a PEM private key, two\n"
    "names Windows cannot tell apart and names the server keeps for itself are\n"
    "refused before anything is written. Progress goes to standard error.\n"
    "\n"
    "  --release N     the release number, above the one OUT_DIR already holds (the\n"
    "                  same again when its publish was cut before the manifest was signed)\n"
    "  --sign KEY.pem  the publisher's EC P-256 private key (qvnctl keygen), readable by\n"
    "                  its owner alone and kept outside GAME_DIR; an encrypted key's\n"
    "                  passphrase is asked on the terminal\n"
    "  --passphrase-file FILE\n"
    "                  read that passphrase from the first line of FILE instead\n"
    "  --mirror URL    a server holding the same tree (http or https base URL); may repeat\n"
    "  --dry-run       print what publish would write, keep and remove; write nothing\n"
    "  --follow-links  copy what symbolic links point to (files and folders)\n"
    "  --rehash        read every file, whatever qvnctl remembers of it\n";
constexpr option kOptions[] = {{"--release", true},         {"--sign", true},     {"--passphrase-file", true},
                               {"--mirror", true},          {"--dry-run", false}, {"--follow-links", false},
                               {"--rehash", false}};

constexpr std::string_view kManifestName = "manifest.txt";
constexpr std::string_view kSignatureName = "manifest.txt.sig";
// Beside the served tree, not in it: no game file can take a staging name,
// and a server never serves a file that is still being written.
constexpr std::string_view kStagingName = ".qvnctl-publish";

Result<uint64_t> parseReleaseOption(std::string_view text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0)
    return fail("--release wants a whole number from 1 up, not '" + std::string(text) + "'");
  return n;
}

struct servedRelease {
  uint64_t release = 0;  // 0 when none (or no release line)
  // The signature beside the manifest does not verify it with the key
  // publish signs with: a publish cut between the two, to be done again.
  bool cut = false;
  // The served files the manifest still describes, by path: of its size and
  // not written after it (a cp -al copy keeps both), with the block index it
  // announces, if any, in place.
  std::map<std::string, manifestEntry, std::less<>> vouched;
};

bool notAfter(const Instant& a, const Instant& b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos <= b.nanos);
}

std::map<std::string, manifestEntry, std::less<>> vouchedFiles(const std::string& root, std::string_view manifest,
                                                               const Instant& written) {
  std::map<std::string, manifestEntry, std::less<>> vouched;
  platform::treeStatus tree(root);
  for (manifestEntry& e : parseManifest(manifest)) {
    const auto there = tree.status(e.path);
    if (!there || there->isDirectory || there->size != static_cast<uint64_t>(e.size) ||
        !notAfter(there->modified, written))
      continue;
    if (!e.blocks.empty()) {
      auto index = platform::readWholeFile(localPath(root, blockIndexName(e.path)));
      if (!index || hex16(XXH64(index->data(), index->size(), 0)) != e.blocks) continue;
    }
    vouched.emplace(e.path, std::move(e));
  }
  return vouched;
}

Result<servedRelease> publishedRelease(const std::string& root, const std::optional<platform::ecPrivateKey>& key) {
  const std::string manifest = path::join(root, std::string(kManifestName));
  auto text = platform::readWholeFile(manifest);
  if (!text) {
    if (platform::isNotFound(text.error())) return servedRelease{};
    return fail(wrap(manifest, std::move(text.error())));
  }
  auto header = readReleaseHeader(*text);
  if (!header) return fail(wrap(manifest, std::move(header.error())));
  servedRelease served{header->release.value_or(0), false, {}};
  if (auto written = platform::fileStatus(manifest)) served.vouched = vouchedFiles(root, *text, written->modified);
  if (key) {
    auto signature = platform::readWholeFile(path::join(root, std::string(kSignatureName)), 64 << 10);
    served.cut = signature && !checkSignedManifest(publisherKeys{key->point}, *text, *signature, 0);
  }
  return served;
}

std::string keyFileProblem(const std::string& keyFile, const std::string& gameDir) {
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(fs::path(std::u8string(keyFile.begin(), keyFile.end())), ec);
  const fs::path game = fs::weakly_canonical(fs::path(std::u8string(gameDir.begin(), gameDir.end())), ec);
  if (ec) return {};
  const auto [g, k] = std::mismatch(game.begin(), game.end(), key.begin(), key.end());
  if (g != game.end() && !g->empty()) return {};
  return keyFile + ": the signing key lies inside the game folder and would be published; keep it outside";
}

// Every check of a name, with no file read: a name the manifest cannot hold,
// one the server or the launcher needs for itself, two names that are one
// file on Windows. Each problem is a line of problems.
std::vector<manifestEntry> plannedEntries(const std::string& gameDir, const std::vector<std::string>& paths,
                                          std::vector<std::string>& problems) {
  std::vector<manifestEntry> entries;
  std::map<std::string, std::string> identities;
  for (const std::string& p : paths) {
    const auto status = platform::fileStatus(localPath(gameDir, p));
    if (!status) {
      problems.push_back(wrap(p, Error(status.error())).text());
      continue;
    }
    manifestEntry entry{std::string(16, '0'), p, static_cast<int64_t>(status->size)};
    if (parseManifest(manifestText({entry})) != std::vector{entry}) {
      problems.push_back(p + ": a manifest cannot name this file");
      continue;
    }
    const std::string lower = text::toLower(p);
    if (lower == kManifestName || lower == kSignatureName) {
      problems.push_back(p + ": the update server serves its manifest under this name");
      continue;
    }
    if (isBlockIndexName(lower)) {
      problems.push_back(p + ": the update server serves block indexes under names ending in " +
                         std::string(kBlockIndexSuffix) + "; rename the file");
      continue;
    }
    if (isLauncherOwnFile(p)) {
      problems.push_back(p + ": the launcher keeps a file of this name for itself; every install would download "
                             "it over its own (remove it from the game folder)");
      continue;
    }
    // The players' files are Windows files: names that differ only in case
    // are one file there, whatever system publishes them.
    if (const auto [it, added] = identities.emplace(text::windowsNameKey(p), p); !added) {
      problems.push_back(p + ": " + it->second + " has the same name on Windows (the names differ only in case)");
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct takenFiles {
  std::vector<takenFile> files;
  std::vector<rememberedFile> remembered;  // what the next publish may take without reading
};

// Takes every file on every core, largest first. A file whose served copy
// the last manifest vouches for, and whose hash memory still knows, is kept
// unread.
Result<takenFiles> takeAll(const std::string& gameDir, const servedRelease& served, const publishMemory& memory,
                           const std::string& staging, const std::vector<manifestEntry>& entries,
                           progressReport& report) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].size > entries[b].size; });
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;
  std::vector<takenFile> taken(entries.size());
  std::vector<std::optional<platform::FileIdentity>> identities(entries.size());
  std::atomic<size_t> next{0};
  std::atomic<int64_t> doneBytes{0};
  std::atomic<size_t> doneFiles{0};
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
      const size_t i = order[k];
      const manifestEntry& e = entries[i];
      std::optional<std::string> servedHash;
      if (const auto it = served.vouched.find(e.path); it != served.vouched.end() && it->second.size == e.size)
        servedHash = it->second.hash;
      const std::string src = localPath(gameDir, e.path);
      std::optional<platform::FileIdentity> before;
      if (auto id = platform::fileIdentity(src); id && id->size == static_cast<uint64_t>(e.size)) before = *id;
      const auto known = before && servedHash ? memory.hashOf(e.path, *before) : std::nullopt;
      if (known && *known == *servedHash) {
        taken[i] = {*known, std::nullopt, true, false};
        identities[i] = *before;
      } else {
        // A file known to differ from its served copy is only copied.
        if (known) servedHash.reset();
        auto file = takeFile(src, servedHash,
                             staging.empty() ? std::string() : path::join(staging, std::to_string(i)), e.size);
        if (!file) {
          std::lock_guard lock(failMu);
          if (!failure) failure = std::move(file.error());
          return;
        }
        taken[i] = std::move(*file);
        // Remembered by its identity before the read: bytes that changed
        // after it come with another change time, never recalled by this one.
        // (A file that holds a private key stops publish before anything is
        // remembered.)
        if (before) identities[i] = *before;
      }
      const int64_t bytes = doneBytes += e.size;
      const size_t files = ++doneFiles;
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
  takenFiles result{std::move(taken), {}};
  for (size_t i = 0; i < entries.size(); ++i) {
    if (identities[i]) result.remembered.push_back({entries[i].path, *identities[i], result.files[i].hash});
  }
  return result;
}

Instant timeNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return {seconds.count(), static_cast<uint32_t>(std::chrono::nanoseconds(since - seconds).count())};
}

// What a release puts in the served tree besides its files, and whether each
// is already there as it would be written.
struct plannedFile {
  std::string path;    // manifest path under the root
  bool kept = false;   // there already as it would be written
  std::string staged;  // its staging name (none in a dry run)
};

struct publishPlan {
  std::vector<plannedFile> files;  // game files and block indexes
  std::vector<std::string> stale;
};

}  // namespace

int publishCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   const publishStepCheck& beforeStep) {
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
      return usageError(err, "publish", "--mirror wants an absolute http or https URL, not '" + tool::printable(m) + "'",
                        kUsage);
  }
  const bool dryRun = cl->has("--dry-run");
  const auto failed = [&](std::string_view what) {
    err << "qvnctl publish: " << tool::printable(what, true) << '\n';
    return 1;
  };
  const std::string& gameDir = cl->operands[0];

  std::vector<std::string> problems;
  std::optional<platform::ecPrivateKey> key;
  if (const std::string* keyFile = cl->value("--sign")) {
    auto read = loadSigningKey(*keyFile, cl->value("--passphrase-file"));
    if (!read) return failed(read.error().text());
    if (auto mode = checkPrivateKeyMode(*keyFile); !mode) problems.push_back(mode.error().text());
    key = *read;
    if (std::string inside = keyFileProblem(*keyFile, gameDir); !inside.empty()) problems.push_back(inside);
  } else if (cl->value("--passphrase-file") != nullptr) {
    return usageError(err, "publish", "--passphrase-file goes with --sign", kUsage);
  }

  const std::string outDir = cl->operands[1];
  const std::string root = path::join(path::join(outDir, "downloads"), "client");
  const auto previous = publishedRelease(root, key);
  if (!previous) return failed(previous.error().text());
  if (*release < previous->release || (*release == previous->release && !previous->cut))
    return failed("release " + std::to_string(*release) + " is not above release " +
                  std::to_string(previous->release) + " already published in " + outDir);

  auto found = collectGameFiles(gameDir, cl->has("--follow-links"));
  if (!found) return failed(found.error().text());
  problems.insert(problems.end(), found->problems.begin(), found->problems.end());
  std::vector<manifestEntry> entries = plannedEntries(gameDir, found->paths, problems);
  const auto refuse = [&] {
    for (const std::string& p : problems) failed(p);
    return 1;
  };
  if (!problems.empty()) return refuse();

  // Nothing in the served tree changes until every file is read: a refusal
  // found in the bytes (a private key) leaves it as it was.
  const std::string staging = path::join(outDir, std::string(kStagingName));
  const bool outDirWasThere = platform::fileStatus(outDir).has_value();
  const auto dropStaging = [&] {
    std::error_code ec;
    fs::remove_all(fs::path(std::u8string(staging.begin(), staging.end())), ec);
    // An output folder made for the staging alone goes with it.
    if (!outDirWasThere) (void)platform::removeEmptyDirectory(outDir);
  };
  if (!dryRun) {
    dropStaging();  // a cut run's leftover
    if (auto made = platform::makeDirectories(staging); !made) return failed(wrap(staging, std::move(made.error())).text());
  }
  progressReport report(err, platform::standardErrorIsTerminal(), platform::standardErrorColumns());
  const auto abandon = [&](std::string_view why) {
    report.end();
    if (!dryRun) dropStaging();
    return failed(why);
  };
  const publishMemory memory(gameDir, !cl->has("--rehash"));
  auto took = takeAll(gameDir, *previous, memory, dryRun ? std::string() : staging, entries, report);
  if (!took) return abandon(took.error().text());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (took->files[i].holdsPrivateKey)
      problems.push_back(entries[i].path + ": holds a PEM private key, which must never be published");
  }
  if (!problems.empty()) {
    report.end();
    if (!dryRun) dropStaging();
    return refuse();
  }

  publishPlan plan;
  std::set<std::string> keep{std::string(kManifestName), std::string(kSignatureName)};
  for (size_t i = 0; i < entries.size(); ++i) {
    manifestEntry& e = entries[i];
    takenFile& t = took->files[i];
    e.hash = t.hash;
    keep.insert(e.path);
    plan.files.push_back({e.path, t.kept, path::join(staging, std::to_string(i))});
    if (t.kept) {
      e.blocks = previous->vouched.at(e.path).blocks;
      if (!e.blocks.empty()) {
        keep.insert(blockIndexName(e.path));
        plan.files.push_back({blockIndexName(e.path), true, {}});
      }
      continue;
    }
    if (!t.index) continue;
    const std::string encoded = encodeBlockIndex(*t.index);
    e.blocks = hex16(XXH64(encoded.data(), encoded.size(), 0));
    const std::string indexPath = blockIndexName(e.path);
    keep.insert(indexPath);
    auto there = platform::readWholeFile(localPath(root, indexPath), encoded.size() + 1);
    if (there && *there == encoded) {
      plan.files.push_back({indexPath, true, {}});
      continue;
    }
    const std::string staged = path::join(staging, std::to_string(i) + std::string(kBlockIndexSuffix));
    if (!dryRun) {
      if (auto written = platform::replaceFile(staged, encoded); !written) return abandon(written.error().text());
    }
    plan.files.push_back({indexPath, false, staged});
  }

  std::string manifest = "#release\t" + std::to_string(*release) + "\n";
  for (const std::string& m : mirrors) manifest += "#mirror\t" + m + "\n";
  manifest += manifestText(entries);
  std::optional<std::string> signature;
  if (key) {
    auto sig = platform::signP256Sha256(*key, manifest);
    if (!sig) return abandon(sig.error().text());
    signature = sign::writeDerSignature(*sig);
  }
  report.end();

  const std::string manifestPath = path::join(root, std::string(kManifestName));
  const std::string signaturePath = path::join(root, std::string(kSignatureName));
  if (dryRun) {
    for (const plannedFile& f : plan.files) out << (f.kept ? "keep\t" : "write\t") << tool::printable(f.path) << '\n';
    out << "write\t" << kManifestName << '\n';
    if (signature)
      out << "write\t" << kSignatureName << '\n';
    else if (platform::fileStatus(signaturePath))
      out << "remove\t" << kSignatureName << '\n';
    for (const std::string& p : staleFiles(root, keep)) out << "remove\t" << tool::printable(p) << '\n';
    out << "dry run of release " << *release << ": nothing written\n";
    return 0;
  }

  // The files first: the manifest that names them takes its place last, so a
  // server never serves a manifest whose files are not in place.
  const auto step = [&](std::string_view name) { return beforeStep ? beforeStep(name) : Status{}; };
  if (auto go = step("files"); !go) return abandon(go.error().text());
  for (const plannedFile& f : plan.files) {
    if (f.kept) continue;
    if (auto placed = placeFile(root, f.path, f.staged); !placed) return abandon(placed.error().text());
  }
  // The manifest and its signature are staged whole, then the signature
  // takes its place before the manifest: a publish cut between the two
  // leaves the last release's manifest, whose number the retry is above.
  // (A reader that fetches the manifest first never pairs a new manifest
  // with an old signature.)
  const std::string stagedManifest = path::join(staging, std::string(kManifestName));
  const std::string stagedSignature = path::join(staging, std::string(kSignatureName));
  if (auto written = platform::replaceFile(stagedManifest, manifest); !written) return abandon(written.error().text());
  if (signature) {
    if (auto written = platform::replaceFile(stagedSignature, *signature); !written)
      return abandon(written.error().text());
  }
  if (auto go = step("signature"); !go) return abandon(go.error().text());
  if (signature) {
    if (auto placed = placeFile(root, std::string(kSignatureName), stagedSignature); !placed)
      return abandon(placed.error().text());
  } else {
    // A signature of an earlier release would not fit this manifest. One that
    // cannot be removed fails a launcher's check as a missing one would.
    (void)platform::removeFile(signaturePath);
  }
  if (auto go = step("manifest"); !go) return abandon(go.error().text());
  if (auto placed = placeFile(root, std::string(kManifestName), stagedManifest); !placed)
    return abandon(placed.error().text());
  removeStale(root, staleFiles(root, keep));
  dropStaging();
  if (auto saved = memory.save(took->remembered, timeNow()); !saved)
    err << "qvnctl publish: " << tool::printable(saved.error().text(), true)
        << " (the hashes of this release's files are not remembered; the next publish reads them again)\n";

  int64_t bytes = 0;
  for (const manifestEntry& e : entries) bytes += e.size;
  out << "published release " << *release << ": " << entries.size() << " files, " << bytes << " bytes"
      << (signature ? ", signed" : "") << '\n';
  return 0;
}

int publishCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return publishCommand(args, out, err, nullptr);
}

}  // namespace qvn::ctl
