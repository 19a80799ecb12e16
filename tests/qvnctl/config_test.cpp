#include <gtest/gtest.h>

#include <sstream>

#include "commands.h"
#include "testsupport.h"

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

int runConfig(std::vector<std::string> args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int code = ctl::configCommand(args, o, e);
  out = o.str();
  err = e.str();
  return code;
}

TEST(QvnctlConfig, PrintsEffectiveConfigurationInRecordOrder) {
  TempDir dir;
  writeFile(dir.file("general.cfg"), "RESWIDTH 1024\nlauncher_music theme.ogg\nqvn_maxfps abc\n");
  writeFile(dir.file("server.cfg"), "MASTER_SERVER_IP 10.0.0.7\nMASTER_SERVER_PORT 27010\n");
  std::string out, err;
  ASSERT_EQ(runConfig({dir.str()}, out, err), 0) << err;
  EXPECT_EQ(out,
            "ResWidth=1024\nResHeight=960\nTexture=0\nShadow=0\nVision=0\nFog=0\nIsFullscreen=0\n"
            "IsBorderless=0\nMaxFps=0\nLauncherSkin=1\nLauncherMusic=theme.ogg\nLauncherMuted=0\n"
            "LauncherUpdates=1\nDownloadLimit=0\nWebserverURL=http://127.0.0.1:8080\nUpdateURL=\nServerIP=10.0.0.7\n"
            "ServerPort=27010\n");
  EXPECT_EQ(readFile(dir.file("general.cfg")), "RESWIDTH 1024\nlauncher_music theme.ogg\nqvn_maxfps abc\n");
}

TEST(QvnctlConfig, SaveRewritesGeneralCfg) {
  TempDir dir;
  writeFile(dir.file("general.cfg"), "# old comment\nreswidth 1600\n");
  std::string out, err;
  ASSERT_EQ(runConfig({dir.str(), "--save"}, out, err), 0) << err;
  const std::string saved = readFile(dir.file("general.cfg"));
  EXPECT_TRUE(saved.starts_with("// QVN Client Configuration (general.cfg)\n\n")) << saved;
  EXPECT_NE(saved.find("resWidth\t\t1600\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("old comment"), std::string::npos) << saved;
}

TEST(QvnctlConfig, BadUsageAndFailedSave) {
  std::string out, err;
  EXPECT_EQ(runConfig({}, out, err), 2);
  EXPECT_EQ(runConfig({"a", "--bogus"}, out, err), 2);
  EXPECT_NE(err.find("usage: qvnctl config DATA_DIR [--save]"), std::string::npos);

  TempDir dir;
  const std::string missing = dir.file("missing");
  EXPECT_EQ(runConfig({missing, "--save"}, out, err), 1);
  EXPECT_TRUE(err.starts_with("create " + missing + "/general.cfg: ")) << err;
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qvn
