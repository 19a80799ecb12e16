// The client configuration: general.cfg (the game client's display settings
// and the launcher's own) and server.cfg (the login service's address).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace qvn {

struct launcherConfig {
  int64_t ResWidth = 1280;
  int64_t ResHeight = 960;
  int64_t Texture = 0;
  int64_t Shadow = 0;
  int64_t Vision = 0;
  int64_t Fog = 0;
  int64_t IsFullscreen = 0;
  int64_t IsBorderless = 0;
  int64_t MaxFps = 60;
  int64_t LauncherSkin = 1;
  std::string LauncherMusic;
  int64_t LauncherMuted = 0;
  int64_t LauncherUpdates = 1;
  // The patch run's cap in kilobytes per second; 0 (or below) for none.
  int64_t DownloadLimit = 0;
  std::string WebserverURL;
  std::string UpdateURL;
  std::string ServerIP;
  int64_t ServerPort = 26000;  // 0 to 65535

  bool operator==(const launcherConfig&) const = default;
};

inline constexpr char kDefaultWebserverURL[] = "http://127.0.0.1:8080";

launcherConfig defaultConfig();

// The defaults, overwritten by dataDir + "/general.cfg". Never fails.
launcherConfig loadGeneralCfg(const std::string& dataDir);

// Overwrites ServerIP and ServerPort from dataDir + "/server.cfg". Never
// fails. A port that is not a number from 0 to 65535 gives 0, as a malformed
// one does.
void loadServerCfg(const std::string& dataDir, launcherConfig& cfg);

// DownloadLimit in bytes per second, 0 for none; a figure too large to
// mean anything is no cap either.
[[nodiscard]] int64_t downloadLimitBytes(const launcherConfig& cfg);

// Rewrites dataDir + "/general.cfg" from cfg, replacing the old file in one
// step: when it fails, the old file is still there, whole.
[[nodiscard]] Status saveGeneralCfg(const std::string& dataDir, const launcherConfig& cfg);

}  // namespace qvn
