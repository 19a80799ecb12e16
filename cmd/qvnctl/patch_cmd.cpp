// qvnctl patch: the launcher's patch run without its window, for players on
// any system, support staff and CI jobs.
#include "args.h"
#include "commands.h"
#include "config/config.h"
#include "patch/patcher.h"
#include "patch/updateurl.h"
#include "platform/http.h"
#include "platform/process.h"
#include "signingkey.h"
#include "printable.h"
#include "ratearg.h"
#include "progressline.h"

namespace qvn::ctl {

namespace {

constexpr char kPatchUsage[] = "usage: qvnctl patch INSTALL_DIR [--url URL] [--public-key PUB.pem]... [--verify]\n"
    "                    [--limit-rate RATE]\n";
constexpr char kPatchHelp[] =
    "usage: qvnctl patch INSTALL_DIR [--url URL] [--public-key PUB.pem]... [--verify]\n"
    "                    [--limit-rate RATE]\n"
    "\n"
    "Brings the game folder INSTALL_DIR up to date, as the launcher does. Progress goes\n"
    "to standard error: one line redrawn in place on a terminal, else each new status\n"
    "on a line of its own. The final status is printed on standard output, a\n"
    "failure's message on standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  the folder is up to date: with the server's file list, or with the saved\n"
    "     copy when the server cannot be reached (\"Using cached manifest (offline)\")\n"
    "  1  the run failed (its message says why)\n"
    "  2  the command line is wrong\n"
    "  3  the server's file list was refused (its signature, its release or its names\n"
    "     did not pass): the reason is printed on standard error, and the folder was\n"
    "     checked against the saved copy of the last accepted list instead\n"
    "\n"
    "  --url URL   the update server (default: the update_url of INSTALL_DIR/data/general.cfg,\n"
    "              else the built-in one)\n"
    "  --public-key PUB.pem\n"
    "              accept only manifests signed by this EC P-256 key (default: the keys\n"
    "              built into the launcher, if any), for checking a staging channel;\n"
    "              given twice, a manifest signed by either key is accepted\n"
    "  --verify    hash every file, whatever the saved hashes say, and fetch again each\n"
    "              one that differs: repairs files damaged without a change of size or\n"
    "              time, which a plain run trusts\n"
    "  --limit-rate RATE\n"
    "              cap the whole run's downloads at RATE bytes per second, with K, M or G\n"
    "              for units of 1024 (500K, 2M), 0 for none (default: the download_limit,\n"
    "              in KB/s, of INSTALL_DIR/data/general.cfg)\n";
// Distinct from success and from a run that failed: the folder is usable,
// but not with the release the server offers.
constexpr int kExitRefused = 3;
constexpr option kPatchOptions[] = {{"--url", true}, {"--public-key", true}, {"--verify", false}, {"--limit-rate", true}};

}  // namespace

int patchCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kPatchOptions);
  if (!cl) return usageError(err, "patch", cl.error().text(), kPatchUsage);
  if (cl->help) {
    out << kPatchHelp;
    return 0;
  }
  if (cl->operands.size() != 1) return usageError(err, "patch", "one install folder wanted", kPatchUsage);
  // An empty folder name would patch the current folder.
  if (cl->operands[0].empty()) return usageError(err, "patch", "empty folder name", kPatchUsage);
  const std::string* given = cl->value("--url");
  if (given != nullptr && given->empty()) return usageError(err, "patch", "empty --url", kPatchUsage);
  std::string url = given != nullptr ? *given : "";
  const std::string& installDir = cl->operands[0];
  const launcherConfig cfg = loadGeneralCfg(installDir + "/data");
  // The launcher's own choice: general.cfg's URL, else the built-in one.
  url = effectiveUpdateURL(url.empty() ? cfg.UpdateURL : url);
  int64_t limit = downloadLimitBytes(cfg);
  if (const std::string* rate = cl->value("--limit-rate"); rate != nullptr) {
    auto parsed = parseRate(*rate);
    if (!parsed) return usageError(err, "patch", parsed.error().text(), kPatchUsage);
    limit = *parsed;
  }

  progressReport report(err, platform::standardErrorIsTerminal(), platform::standardErrorColumns());
  publisherKeys keys = builtInPublicKeys();
  if (const auto keyFiles = cl->valuesOf("--public-key"); !keyFiles.empty()) {
    if (keyFiles.size() > kMaxPublisherKeys) {
      report.end();
      return usageError(err, "patch", "--public-key at most twice (a primary and a backup)", kPatchUsage);
    }
    keys.clear();
    for (const std::string& keyFile : keyFiles) {
      auto key = readPublicKeyFile(keyFile);
      if (!key) {
        report.end();
        err << "qvnctl patch: " << tool::printable(key.error().text(), true) << '\n';
        return 1;
      }
      keys.push_back(*key);
    }
  }

  auto state = std::make_shared<patcherState>([&report](const patcherProgress& now) { report(now); });
  patchRun run(url);
  run.setPublicKeys(std::move(keys));
  if (cl->has("--verify")) run.setHashEveryFile();
  run.setDownloadLimit(limit);
  // The same run as the launcher's, with its failure guard, waited for here.
  run.start(state, installDir, [] { return platform::newHttpClient(); }).join();
  report.end();

  if (state->hasFailed()) {
    err << tool::printable(state->failMessage(), true) << '\n';
    return 1;
  }
  out << state->getState().status << '\n';
  if (state->updateRefused()) {
    // A staging check must not pass on a release the players would refuse.
    err << "qvnctl patch: " << state->getState().status << '\n';
    return kExitRefused;
  }
  const auto moved = state->transferred();
  if (moved.placed > 0) {
    // What patching from blocks saved: the bytes that crossed the network
    // against the bytes of the files it brought up to date.
    err << "Fetched " << moved.fetched << " bytes for " << moved.placed << " bytes of updated files ("
        << moved.local << " bytes taken from the files already here)\n";
  }
  return 0;
}

}  // namespace qvn::ctl
