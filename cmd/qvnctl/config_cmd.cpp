// qvnctl config: what the launcher will use, for operators and support.
#include "commands.h"
#include "config/config.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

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
      << "LauncherMusic=" << printable(c.LauncherMusic) << '\n'
      << "LauncherMuted=" << c.LauncherMuted << '\n'
      << "LauncherUpdates=" << c.LauncherUpdates << '\n'
      << "WebserverURL=" << printable(c.WebserverURL) << '\n'
      << "UpdateURL=" << printable(c.UpdateURL) << '\n'
      << "ServerIP=" << printable(c.ServerIP) << '\n'
      << "ServerPort=" << c.ServerPort << '\n';
}

}  // namespace

int configCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const bool save = args.size() == 2 && args[1] == "--save";
  // An empty folder name would mean the current (or, joined, the root) folder.
  if (args.empty() || args[0].empty() || args.size() > 2 || (args.size() == 2 && !save)) {
    err << "usage: qvnctl config DATA_DIR [--save]\n";
    return 2;
  }
  const std::string& dataDir = args[0];
  launcherConfig cfg = loadGeneralCfg(dataDir);
  loadServerCfg(dataDir, cfg);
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
