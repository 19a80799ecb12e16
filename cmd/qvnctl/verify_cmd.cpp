// qvnctl verify: what the players will get, checked before they meet it: the
// published tree in OUT_DIR, and the servers and mirrors that serve it.
#include "args.h"
#include "commands.h"
#include "patch/release.h"
#include "patch/updateurl.h"
#include "platform/http.h"
#include "printable.h"
#include "publishedtree.h"
#include "servedtree.h"
#include "signingkey.h"

namespace qvn::ctl {

namespace {

constexpr char kUsage[] = "usage: qvnctl verify OUT_DIR [--public-key PUB.pem]... [--url URL]... [--deep]\n";
constexpr char kHelp[] =
    "usage: qvnctl verify OUT_DIR [--public-key PUB.pem]... [--url URL]... [--deep]\n"
    "\n"
    "Checks the tree that qvnctl publish wrote into OUT_DIR: the manifest's signature\n"
    "and release number, every line of the manifest (nothing publish would refuse),\n"
    "every listed file present with its size and XXH64 hash, every block index\n"
    "matching its entry. With --url, checks that a server or mirror serves the same\n"
    "tree: the manifest and its signature byte for byte, every file's size.\n"
    "Prints each problem on a line of its own (exit status 1); exit status 0 only\n"
    "when all holds, 2 for a command line it cannot use.\n"
    "\n"
    "  --public-key PUB.pem  a key whose signature is accepted (a primary and a\n"
    "                        backup: give it twice); default: the keys built in,\n"
    "                        else the signature is not checked\n"
    "  --url URL             the base URL of a server or mirror of the tree; may repeat\n"
    "  --deep                fetch every file from each URL and check its hash too\n";
// The flag tells whether the option takes a value: --public-key and --url are read with valuesOf()
// and may repeat, --deep is only asked for with has().
constexpr option kOptions[] = {{"--public-key", true}, {"--url", true}, {"--deep", false}};

}  // namespace

// Settles the command line first, so a usage error is reported before any key file, tree or server
// is touched. After that, everything found wrong is gathered and printed together at the end.
int verifyCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (!cl) return usageError(err, "verify", cl.error().text(), kUsage);
  if (cl->help) {
    out << kHelp;
    return 0;
  }
  if (cl->operands.size() != 1 || cl->operands[0].empty())
    return usageError(err, "verify", "one published folder wanted", kUsage);
  const auto keyFiles = cl->valuesOf("--public-key");
  // Counted before a key file is opened, so the loop below adds at most kMaxPublisherKeys keys to
  // the emptied list.
  if (keyFiles.size() > kMaxPublisherKeys)
    return usageError(err, "verify", "--public-key at most twice (a primary and a backup)", kUsage);
  const auto urls = cl->valuesOf("--url");
  for (const std::string& url : urls) {
    if (!isMirrorURL(url))
      return usageError(err, "verify", "--url wants an absolute http or https URL, not '" + tool::printable(url) + "'", kUsage);
  }
  // The flag is only handed to checkServedTree, so without a URL it would silently change nothing.
  if (cl->has("--deep") && urls.empty()) return usageError(err, "verify", "--deep goes with --url", kUsage);

  publisherKeys keys = builtInPublicKeys();
  // Keys named on the command line replace the built-in ones instead of joining them.
  if (!keyFiles.empty()) keys.clear();
  for (const std::string& keyFile : keyFiles) {
    auto key = readPublicKeyFile(keyFile);
    if (!key) {
      err << "qvnctl verify: " << tool::printable(key.error().text()) << '\n';
      return 1;
    }
    keys.push_back(*key);
  }
  auto tree = readPublishedTree(cl->operands[0]);
  if (!tree) {
    // A tree that cannot be read is itself a finding: it goes to out like the problem lines, while
    // a key file that fails goes to err.
    out << tool::printable(tree.error().text()) << '\n';
    return 1;
  }
  // Only a note on err: the run goes on, and the closing line then leaves out ", signed".
  if (keys.empty()) err << "qvnctl verify: no --public-key: the signature is not checked\n";

  // No check stops the next, so one run shows the manifest's problems, then the files', then each
  // URL's in command-line order.
  std::vector<treeProblem> problems = checkManifest(*tree, keys);
  for (treeProblem& p : checkFiles(*tree)) problems.push_back(std::move(p));
  if (!urls.empty()) {
    const auto client = platform::newHttpClient();
    for (const std::string& url : urls) {
      // The local tree is the reference that every URL is compared with.
      for (treeProblem& p : checkServedTree(*client, url, *tree, cl->has("--deep"))) problems.push_back(std::move(p));
    }
  }
  for (const treeProblem& p : problems) out << tool::printable(p.where) << ": " << tool::printable(p.what) << '\n';
  if (!problems.empty()) return 1;
  int64_t bytes = 0;
  for (const manifestEntry& e : tree->entries) bytes += e.size;
  // Three entries of 100, 200 and 300 bytes, with a key and a URL, give "verified 3 files, 600
  // bytes, signed, served by every URL".
  out << "verified " << tree->entries.size() << " files, " << bytes << " bytes"
      << (keys.empty() ? "" : ", signed") << (urls.empty() ? "" : ", served by every URL") << '\n';
  return 0;
}

}  // namespace qvn::ctl
