#include "config/config.h"

#include <array>
#include <functional>

#include "base/text.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "qvn_settings.h"

namespace qvn {

namespace {

constexpr size_t kMaxLineBytes = 65535;

// Calls onLine for every line of the file: line feeds end lines, one carriage
// return before a line feed is dropped, the last line needs no line feed.
// Reading stops silently at a read error or at a line longer than the limit.
void forEachLine(platform::File& file, const std::function<void(std::string_view)>& onLine) {
  std::string line;
  std::array<char, 16384> buf;
  for (;;) {
    auto got = file.read(buf.data(), buf.size());
    if (!got || *got == 0) break;
    std::string_view chunk(buf.data(), *got);
    while (!chunk.empty()) {
      const size_t lf = chunk.find('\n');
      line.append(chunk.substr(0, lf));
      if (line.size() > kMaxLineBytes) return;
      if (lf == std::string_view::npos) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine(line);
      line.clear();
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    onLine(line);
  }
}

// Reads key-value lines: comments, blank lines and lines of one word are
// skipped; the key is case-folded by fold.
void readKeyValues(platform::File& file, std::string (*fold)(std::string_view),
                   const std::function<void(const std::string& key, std::string_view value)>& onPair) {
  forEachLine(file, [&](std::string_view raw) {
    const std::string_view line = text::trimSpace(raw);
    if (line.empty() || line.starts_with("//")) return;
    const auto words = text::fields(line, 2);
    if (words.size() < 2) return;
    onPair(fold(words[0]), words[1]);
  });
}

void applyGeneralKey(launcherConfig& cfg, const std::string& key, std::string_view value) {
  struct IntKey {
    const char* name;
    int64_t launcherConfig::*field;
  };
  static constexpr IntKey intKeys[] = {
      {"reswidth", &launcherConfig::ResWidth},           {"resheight", &launcherConfig::ResHeight},
      {"qvn_texture", &launcherConfig::Texture},         {"qvn_shadow", &launcherConfig::Shadow},
      {"qvn_vision", &launcherConfig::Vision},           {"qvn_fog", &launcherConfig::Fog},
      {"qvn_fullscreen", &launcherConfig::IsFullscreen}, {"qvn_borderless", &launcherConfig::IsBorderless},
      {"qvn_maxfps", &launcherConfig::MaxFps},           {"launcher_skin", &launcherConfig::LauncherSkin},
      {"launcher_muted", &launcherConfig::LauncherMuted}, {"launcher_updates", &launcherConfig::LauncherUpdates},
      {"download_limit", &launcherConfig::DownloadLimit},
  };
  for (const IntKey& k : intKeys) {
    if (key == k.name) {
      cfg.*k.field = text::parseIntLenient(value);
      return;
    }
  }
  if (key == "launcher_music") cfg.LauncherMusic = value;
  else if (key == "webserver_url") cfg.WebserverURL = value;
  else if (key == "update_url") cfg.UpdateURL = value;
}

// A port as server.cfg gives it. A number that is no port is read like a
// malformed one, as 0, rather than stored whole and cut down to a small port
// where the login client takes it.
int64_t portValue(std::string_view value) {
  const int64_t port = text::parseIntLenient(value);
  return port >= 0 && port <= 65535 ? port : 0;
}

// The system's own error under the steps of a replace, for "create PATH: ERROR".
Error systemCause(const Error& e) {
  const Error* root = &e;
  while (root->cause() != nullptr) root = root->cause();
  return *root;
}

}  // namespace

launcherConfig defaultConfig() {
  launcherConfig cfg;
  cfg.WebserverURL = kDefaultWebserverURL;
  cfg.ServerIP = settings::kDefaultLoginHost;
  return cfg;
}

launcherConfig loadGeneralCfg(const std::string& dataDir) {
  launcherConfig cfg = defaultConfig();
  const std::string path = dataDir + "/general.cfg";
  if (!platform::fileStatus(path)) return cfg;
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return cfg;
  readKeyValues(*file, text::toLower,
                [&](const std::string& key, std::string_view value) { applyGeneralKey(cfg, key, value); });
  return cfg;
}

void loadServerCfg(const std::string& dataDir, launcherConfig& cfg) {
  auto file = platform::openFile(dataDir + "/server.cfg", platform::OpenMode::read);
  if (!file) return;
  readKeyValues(*file, text::toUpper, [&](const std::string& key, std::string_view value) {
    if (key == "MASTER_SERVER_IP" || key == "MASTER_SERVER_WEBSITE") cfg.ServerIP = value;
    else if (key == "MASTER_SERVER_PORT") cfg.ServerPort = portValue(value);
  });
}

int64_t downloadLimitBytes(const launcherConfig& cfg) {
  // Past a terabyte a second no link is held back; the product stays in range.
  constexpr int64_t kNoCapAbove = int64_t{1} << 30;
  return cfg.DownloadLimit > 0 && cfg.DownloadLimit <= kNoCapAbove ? cfg.DownloadLimit * 1024 : 0;
}

Status saveGeneralCfg(const std::string& dataDir, const launcherConfig& cfg) {
  const std::string path = dataDir + "/general.cfg";
  const auto num = [](int64_t v) { return std::to_string(v); };
  std::string out;
  out += "// QVN Client Configuration (general.cfg)\n\n";
  out += "qvn_fullscreen\t\t" + num(cfg.IsFullscreen) + "\n";
  out += "qvn_borderless\t\t" + num(cfg.IsBorderless) + "\n\n";
  out += "resWidth\t\t" + num(cfg.ResWidth) + "\n";
  out += "resHeight\t\t" + num(cfg.ResHeight) + "\n\n";
  out += "qvn_texture\t\t" + num(cfg.Texture) + "\n";
  out += "qvn_shadow\t\t" + num(cfg.Shadow) + "\n";
  out += "qvn_vision\t\t" + num(cfg.Vision) + "\n";
  out += "qvn_fog\t\t\t" + num(cfg.Fog) + "\n\n";
  out += "qvn_maxfps\t\t" + num(cfg.MaxFps) + "\n";
  out += "launcher_skin\t\t" + num(cfg.LauncherSkin) + "\n";
  if (!cfg.LauncherMusic.empty()) out += "launcher_music\t\t" + cfg.LauncherMusic + "\n";
  out += "launcher_muted\t\t" + num(cfg.LauncherMuted) + "\n";
  out += "launcher_updates\t" + num(cfg.LauncherUpdates) + "\n";
  if (!cfg.WebserverURL.empty()) out += "webserver_url\t\t" + cfg.WebserverURL + "\n";
  if (!cfg.UpdateURL.empty()) out += "update_url\t\t" + cfg.UpdateURL + "\n";
  // Only a cap that was set: a file without one stays as it was.
  if (cfg.DownloadLimit != 0) out += "download_limit\t\t" + num(cfg.DownloadLimit) + "\n";
  // Through a temporary file: a failed write or a crash halfway leaves the
  // player's settings as they were, never empty.
  if (auto written = platform::replaceFile(path, out, 0666); !written) {
    return fail(wrap("create " + path, systemCause(written.error())));
  }
  return {};
}

}  // namespace qvn
