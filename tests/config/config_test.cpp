#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "config/config.h"
#include "platform/files.h"
#include "qvn_settings.h"
#include "testsupport.h"

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr char kDefaultFile[] =
    "// QVN Client Configuration (general.cfg)\n"
    "\n"
    "qvn_fullscreen\t\t0\n"
    "qvn_borderless\t\t0\n"
    "\n"
    "resWidth\t\t1280\n"
    "resHeight\t\t960\n"
    "\n"
    "qvn_texture\t\t0\n"
    "qvn_shadow\t\t0\n"
    "qvn_vision\t\t0\n"
    "qvn_fog\t\t\t0\n"
    "\n"
    "qvn_maxfps\t\t60\n"
    "launcher_skin\t\t1\n"
    "launcher_muted\t\t0\n"
    "launcher_updates\t1\n"
    "webserver_url\t\thttp://127.0.0.1:8080\n";

TEST(Config, Defaults) {
  const launcherConfig c = defaultConfig();
  EXPECT_EQ(c.ResWidth, 1280);
  EXPECT_EQ(c.ResHeight, 960);
  EXPECT_EQ(c.MaxFps, 60);
  EXPECT_EQ(c.LauncherSkin, 1);
  EXPECT_EQ(c.LauncherUpdates, 1);
  EXPECT_EQ(c.LauncherMuted, 0);
  EXPECT_EQ(c.WebserverURL, "http://127.0.0.1:8080");
  EXPECT_EQ(c.UpdateURL, "");
  EXPECT_EQ(c.LauncherMusic, "");
  EXPECT_EQ(c.ServerIP, settings::kDefaultLoginHost);
  EXPECT_EQ(c.ServerPort, 26000);
}

TEST(Config, SaveWritesExactBytes) {
  TempDir dir;
  launcherConfig c = defaultConfig();
  ASSERT_TRUE(saveGeneralCfg(dir.str(), c));
  EXPECT_EQ(readFile(dir.file("general.cfg")), kDefaultFile);

  c.IsFullscreen = 1;
  c.ResWidth = -1024;
  c.Fog = 1;
  c.MaxFps = 144;
  c.LauncherSkin = 3;
  c.LauncherMusic = "music/theme.ogg";
  c.LauncherMuted = 1;
  c.LauncherUpdates = 0;
  c.UpdateURL = "https://patch.example.net";
  c.DownloadLimit = 500;
  c.ServerIP = "never.written";
  c.ServerPort = 1;
  ASSERT_TRUE(saveGeneralCfg(dir.str(), c));
  EXPECT_EQ(readFile(dir.file("general.cfg")),
            "// QVN Client Configuration (general.cfg)\n\n"
            "qvn_fullscreen\t\t1\n"
            "qvn_borderless\t\t0\n\n"
            "resWidth\t\t-1024\n"
            "resHeight\t\t960\n\n"
            "qvn_texture\t\t0\n"
            "qvn_shadow\t\t0\n"
            "qvn_vision\t\t0\n"
            "qvn_fog\t\t\t1\n\n"
            "qvn_maxfps\t\t144\n"
            "launcher_skin\t\t3\n"
            "launcher_music\t\tmusic/theme.ogg\n"
            "launcher_muted\t\t1\n"
            "launcher_updates\t0\n"
            "webserver_url\t\thttp://127.0.0.1:8080\n"
            "update_url\t\thttps://patch.example.net\n"
            "download_limit\t\t500\n");

  // Empty texts leave their lines out; a shorter file replaces a longer one.
  c = defaultConfig();
  c.WebserverURL.clear();
  ASSERT_TRUE(saveGeneralCfg(dir.str(), c));
  const std::string withoutWeb = std::string(kDefaultFile).substr(0, std::string(kDefaultFile).find("webserver_url"));
  EXPECT_EQ(readFile(dir.file("general.cfg")), withoutWeb);
}

TEST(Config, SaveReportsTheFileItCouldNotCreate) {
  TempDir dir;
  const std::string dataDir = dir.file("missing");
  const auto saved = saveGeneralCfg(dataDir, defaultConfig());
  ASSERT_FALSE(saved);
  const Error& e = saved.error();
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.text(), "create " + dataDir + "/general.cfg: " + e.cause()->text());
  EXPECT_EQ(e.cause()->text(), platform::systemError(e.systemCode()).text());
  EXPECT_TRUE(platform::isNotFound(e));
}

// A save that cannot be completed is an error, never a silent success, and
// the settings saved before stay whole.
#ifndef _WIN32
TEST(Config, ASaveWhoseWriteFailsReportsItAndLeavesTheOldSettingsWhole) {
  TempDir dir;
  const std::string path = dir.str() + "/general.cfg";
  const std::string old = std::string(kDefaultFile) + "update_url\t\thttps://patch.example.net\n";
  writeFile(path, old);
  Status saved;
  {
    // The disk fills up a hundred bytes into the new file.
    test::fileSizeLimit limit(100);
    saved = saveGeneralCfg(dir.str(), defaultConfig());
  }
  ASSERT_FALSE(saved);
  const Error& e = saved.error();
  EXPECT_EQ(e.text(), "create " + path + ": " + platform::systemError(EFBIG).text());
  EXPECT_EQ(e.systemCode(), EFBIG);
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(test::orThrow(platform::listDirectory(dir.str()), "list"), std::vector<std::string>{"general.cfg"});
}
#else
// Read-only attributes do not hold under Wine run as root, but a file held
// open without sharing (as a running game client may hold it) refuses everyone.
TEST(Config, SaveReportsAFileHeldOpenAndLeavesIt) {
  TempDir dir;
  const std::string path = dir.str() + "/general.cfg";
  writeFile(dir.file("general.cfg"), "resWidth\t\t800\n");
  HANDLE held = CreateFileW((dir.path() / "general.cfg").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto saved = saveGeneralCfg(dir.str(), defaultConfig());
  CloseHandle(held);
  ASSERT_FALSE(saved);
  const Error& e = saved.error();
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.text(), "create " + path + ": " + e.cause()->text());
  // The new settings are complete; only their replacing the old file is refused.
  EXPECT_EQ(e.systemCode(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(readFile(dir.file("general.cfg")), "resWidth\t\t800\n");
  EXPECT_EQ(test::orThrow(platform::listDirectory(dir.str()), "list"), std::vector<std::string>{"general.cfg"});
}
#endif

#ifndef _WIN32
TEST(Config, SavedFileIsReadableAndWritableByEveryoneBeforeTheUmask) {
  TempDir dir;
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_TRUE(saveGeneralCfg(dir.str(), defaultConfig()));
  struct stat st {};
  ASSERT_EQ(stat(dir.file("general.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}
#endif

struct ReadCase {
  const char* name;
  std::string file;
  std::function<void(launcherConfig&)> expect;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class GeneralCfgRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GeneralCfgRead, Reads) {
  const ReadCase& c = GetParam();
  TempDir dir;
  writeFile(dir.file("general.cfg"), c.file);
  launcherConfig expected = defaultConfig();
  c.expect(expected);
  EXPECT_EQ(loadGeneralCfg(dir.str()), expected);
}

const std::string longLine(65536, 'x');
const std::string longestLine(65535, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralCfgRead,
    ::testing::Values(
        ReadCase{"TabsAsWritten", "resWidth\t\t1024\n", [](auto& c) { c.ResWidth = 1024; }},
        ReadCase{"CapitalsAndOneSpace", "RESWIDTH 1024", [](auto& c) { c.ResWidth = 1024; }},
        ReadCase{"LettersAsNumberGiveZero", "qvn_maxfps sixty\n", [](auto& c) { c.MaxFps = 0; }},
        ReadCase{"KeyWithoutValueChangesNothing", "qvn_fog\n", [](auto&) {}},
        ReadCase{"SlashCommentWithSpace", "// resWidth 800\n", [](auto&) {}},
        ReadCase{"SlashCommentWithoutSpace", "//resWidth 800\n", [](auto&) {}},
        ReadCase{"SlashCommentAfterWhiteSpace", " \t//resWidth 800\n", [](auto&) {}},
        ReadCase{"HashIsAKey", "# resWidth 800\n#resHeight 700\n", [](auto&) {}},
        ReadCase{"ByteOrderMarkHidesFirstKey", "\xEF\xBB\xBFresWidth 800\nresHeight 700\n",
                 [](auto& c) { c.ResHeight = 700; }},
        ReadCase{"ValueEndsAtWhiteSpace", "launcher_music my song.mp3\n", [](auto& c) { c.LauncherMusic = "my"; }},
        ReadCase{"TrailingWordsIgnored", "resWidth 1024 // wide\n", [](auto& c) { c.ResWidth = 1024; }},
        ReadCase{"LastValueWins", "qvn_maxfps 120\nqvn_maxfps 300\n", [](auto& c) { c.MaxFps = 300; }},
        ReadCase{"CarriageReturns", "resWidth 800\r\nresHeight 600\r\n",
                 [](auto& c) { c.ResWidth = 800, c.ResHeight = 600; }},
        ReadCase{"UnicodeWhiteSpace", "\u3000resWidth\u00A0800\u2003\nresHeight\u0085600",
                 [](auto& c) { c.ResWidth = 800, c.ResHeight = 600; }},
        ReadCase{"KelvinSignFoldsToK", "LAUNCHER_S\u212AIN 4\n", [](auto& c) { c.LauncherSkin = 4; }},
        ReadCase{"SaturatesAtTheLimits", "resWidth 99999999999999999999\nresHeight -99999999999999999999\n",
                 [](auto& c) {
                   c.ResWidth = std::numeric_limits<int64_t>::max();
                   c.ResHeight = std::numeric_limits<int64_t>::min();
                 }},
        ReadCase{"SignsAndMalformedNumbers", "qvn_texture +1\nqvn_shadow -1\nqvn_vision 1x\nlauncher_skin 0x2\n",
                 [](auto& c) { c.Texture = 1, c.Shadow = -1, c.Vision = 0, c.LauncherSkin = 0; }},
        ReadCase{"UnknownAndServerKeysIgnored", "MASTER_SERVER_IP 10.1.1.1\nnot_a_key 5\n", [](auto&) {}},
        ReadCase{"EveryKey",
                 "reswidth 1\nresheight 2\nqvn_texture 3\nqvn_shadow 4\nqvn_vision 5\nqvn_fog 6\n"
                 "qvn_fullscreen 7\nqvn_borderless 8\nqvn_maxfps 9\nlauncher_skin -3\nlauncher_music a.ogg\n"
                 "launcher_muted 10\nlauncher_updates 11\nwebserver_url http://web\nupdate_url https://up\n"
                 "download_limit 250\n",
                 [](auto& c) {
                   c.ResWidth = 1, c.ResHeight = 2, c.Texture = 3, c.Shadow = 4, c.Vision = 5, c.Fog = 6;
                   c.IsFullscreen = 7, c.IsBorderless = 8, c.MaxFps = 9, c.LauncherSkin = -3;
                   c.LauncherMusic = "a.ogg", c.LauncherMuted = 10, c.LauncherUpdates = 11;
                   c.WebserverURL = "http://web", c.UpdateURL = "https://up", c.DownloadLimit = 250;
                 }},
        ReadCase{"LongestLineIsRead", "resHeight 700\n" + longestLine + "\nresWidth 800\n",
                 [](auto& c) { c.ResHeight = 700, c.ResWidth = 800; }},
        ReadCase{"TooLongLineStopsReading", "resHeight 700\n" + longLine + "\nresWidth 800\n",
                 [](auto& c) { c.ResHeight = 700; }},
        ReadCase{"EmptyFile", "", [](auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Config, DownloadLimitInBytes) {
  struct Case {
    int64_t kilobytes;
    int64_t want;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1024}, {500, 512000}, {std::numeric_limits<int64_t>::max(), 0}};
  for (const Case& c : cases) {
    launcherConfig cfg = defaultConfig();
    cfg.DownloadLimit = c.kilobytes;
    EXPECT_EQ(downloadLimitBytes(cfg), c.want) << c.kilobytes;
  }
}

TEST(Config, MissingFilesGiveDefaults) {
  TempDir dir;
  launcherConfig c = loadGeneralCfg(dir.file("nowhere"));
  loadServerCfg(dir.file("nowhere"), c);
  EXPECT_EQ(c, defaultConfig());
}

TEST(Config, FolderInPlaceOfFileGivesDefaults) {
  TempDir dir;
  ASSERT_TRUE(platform::makeDirectories(dir.file("general.cfg")));
  ASSERT_TRUE(platform::makeDirectories(dir.file("server.cfg")));
  launcherConfig c = loadGeneralCfg(dir.str());
  loadServerCfg(dir.str(), c);
  EXPECT_EQ(c, defaultConfig());
}

TEST(Config, ServerCfg) {
  struct Case {
    std::string file;
    std::string ip;
    int64_t port;
  } cases[] = {
      {"MASTER_SERVER_IP 10.0.0.5\nMASTER_SERVER_PORT 27000\n", "10.0.0.5", 27000},
      {"MASTER_SERVER_IP 10.0.0.5\nMASTER_SERVER_WEBSITE login.example.net\n", "login.example.net", 26000},
      {"MASTER_SERVER_WEBSITE login.example.net\nMASTER_SERVER_IP 10.0.0.5\n", "10.0.0.5", 26000},
      {"master_server_port 27001\n", settings::kDefaultLoginHost, 27001},
      {"MASTER_SERVER_PORT port\n", settings::kDefaultLoginHost, 0},
      // Numbers that are no port count as malformed: none wraps to a small port.
      {"MASTER_SERVER_PORT 4294993296\n", settings::kDefaultLoginHost, 0},
      {"MASTER_SERVER_PORT 18446744073709577616\n", settings::kDefaultLoginHost, 0},
      {"MASTER_SERVER_PORT 65536\n", settings::kDefaultLoginHost, 0},
      {"MASTER_SERVER_PORT -26000\n", settings::kDefaultLoginHost, 0},
      {"MASTER_SERVER_PORT 65535\n", settings::kDefaultLoginHost, 65535},
      {"MASTER_SERVER_PORT +0\n", settings::kDefaultLoginHost, 0},
      {"// MASTER_SERVER_IP 1.2.3.4\nMASTER_SERVER_IP\nreswidth 5\n", settings::kDefaultLoginHost, 26000},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("server.cfg"), c.file);
    launcherConfig cfg = defaultConfig();
    loadServerCfg(dir.str(), cfg);
    EXPECT_EQ(cfg.ServerIP, c.ip) << c.file;
    EXPECT_EQ(cfg.ServerPort, c.port) << c.file;
    launcherConfig rest = cfg;
    rest.ServerIP = defaultConfig().ServerIP;
    rest.ServerPort = defaultConfig().ServerPort;
    EXPECT_EQ(rest, defaultConfig()) << "only the server fields change: " << c.file;
  }
}

TEST(Config, RoundTripInFolderWithNonAsciiName) {
  TempDir dir;
  const std::string dataDir = dir.file("Qu\u00F6rvane \u30C7\u30FC\u30BF");
  ASSERT_TRUE(platform::makeDirectories(dataDir));
  launcherConfig c = defaultConfig();
  c.ResWidth = 2560, c.ResHeight = 1440, c.Texture = 1, c.Shadow = 1, c.Vision = 1, c.Fog = 1;
  c.IsFullscreen = 1, c.IsBorderless = 1, c.MaxFps = 300, c.LauncherSkin = -3, c.LauncherMuted = 1;
  c.LauncherUpdates = 2, c.LauncherMusic = "bgm/\u00E9t\u00E9.mp3", c.UpdateURL = "https://u.example";
  c.WebserverURL = "http://w.example";
  ASSERT_TRUE(saveGeneralCfg(dataDir, c));
  EXPECT_EQ(loadGeneralCfg(dataDir), c);
}

}  // namespace
}  // namespace qvn
