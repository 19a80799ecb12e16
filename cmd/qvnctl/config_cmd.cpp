// qvnctl config: what the launcher will use, for operators and support.
#include "args.h"
#include "commands.h"
#include "config/config.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

constexpr char kConfigUsage[] = "usage: qvnctl config DATA_DIR [--save]\n";
constexpr char kConfigHelp[] =
    "usage: qvnctl config DATA_DIR [--save]\n"
    "\n"
    "Prints the configuration the launcher would use from DATA_DIR (its data folder,\n"
    "after general.cfg and server.cfg), one Field=value a line.\n"
    "\n"
    "  --save    rewrite general.cfg from it, as the launcher does\n";
constexpr option kConfigOptions[] = {{"--save"}};

// The text fields (music, both URLs, server address) pass through printable on their way out, the
// others are streamed directly; a new text field needs the same call.
void printConfig(const launcherConfig& c, std::ostream& out) {
  out << "ResWidth=" << c.ResWidth << '\n'
      << "ResHeight=" << c.ResHeight << '\n'
      << "Texture=" << c.Texture << '\n'
      << "Shadow=" << c.Shadow << '\n'
      << "Vision=" << c.Vision << '\n'
      << "Fog=" << c.Fog << '\n'
      << "IsFullscreen=" << c.IsFullscreen << '\n'
      << "IsBorderless=" << c.IsBorderless << '\n'
      << "MaxFps=" << c.MaxFps << '\n'
      << "LauncherSkin=" << c.LauncherSkin << '\n'
      << "LauncherMusic=" << tool::printable(c.LauncherMusic) << '\n'
      << "LauncherMuted=" << c.LauncherMuted << '\n'
      << "LauncherUpdates=" << c.LauncherUpdates << '\n'
      << "DownloadLimit=" << c.DownloadLimit << '\n'
      << "WebserverURL=" << tool::printable(c.WebserverURL) << '\n'
      << "UpdateURL=" << tool::printable(c.UpdateURL) << '\n'
      << "ServerIP=" << tool::printable(c.ServerIP) << '\n'
      << "ServerPort=" << c.ServerPort << '\n';
}

}  // namespace

// Builds one record in two steps, saves it if asked and prints it last. Exit status 2 is for the
// command line, 1 for a failed save.
int configCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kConfigOptions);
  if (!cl) return usageError(err, "config", cl.error().text(), kConfigUsage);
  // Tested before the operands are counted, so that --help works without a folder.
  if (cl->help) {
    out << kConfigHelp;
    return 0;
  }
  if (cl->operands.size() != 1) return usageError(err, "config", "one data folder wanted", kConfigUsage);
  // An empty folder name would mean the current (or, joined, the root) folder.
  if (cl->operands[0].empty()) return usageError(err, "config", "empty folder name", kConfigUsage);
  const bool save = cl->has("--save");
  const std::string& dataDir = cl->operands[0];
  // The order counts: loadGeneralCfg makes the record, and loadServerCfg then works on that same
  // record, so both the save and the print see it after server.cfg.
  launcherConfig cfg = loadGeneralCfg(dataDir);
  loadServerCfg(dataDir, cfg);
  // Saving comes before printing: when the save fails, out stays empty and the status is 1, so a
  // script never takes the Field=value lines for a sign that general.cfg was rewritten.
  if (save) {
    if (auto saved = saveGeneralCfg(dataDir, cfg); !saved) {
      err << saved.error().text() << '\n';
      return 1;
    }
  }
  printConfig(cfg, out);
  return 0;
}

}  // namespace qvn::ctl
