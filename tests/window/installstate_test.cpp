/*
 * Builds small install folders in temporary directories and checks which state checkInstallState
 * reads from the names in them, then does the same for a folder that does not exist.
 */
#include <gtest/gtest.h>

#include <vector>

#include "window/installstate.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

// Letter case does not count: "Launcher.EXE" and "THUMBS.DB" still give fresh.
TEST(InstallState, Cases) {
  struct Case {
    std::vector<std::string> files;    // names ending in "/" are folders
    installState expected;
  } cases[] = {
      {{}, installState::fresh},
      {{"launcher.exe", "Desktop.INI"}, installState::fresh},
      {{"Launcher.EXE", "THUMBS.DB", "launcher.exe.old", "launcher.exe.Update"}, installState::fresh},
      {{"data/", "other.txt", "client.exe"}, installState::update},
      {{"launcher (1).exe"}, installState::dirty},
      {{"launcher.exe", "logs/"}, installState::dirty},
      {{"launcher.exe", "data"}, installState::dirty},  // a file named data
      {{"desktop.ini", "\u00E9.txt"}, installState::dirty},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file carries over into the next.
    test::TempDir dir;
    std::string listing;
    for (const auto& name : c.files) {
      listing += name + " ";
      if (name.ends_with('/')) {
        // The slash is only the table's mark: "data/" makes the folder "data".
        ASSERT_TRUE(platform::makeDirectories(dir.file(name.substr(0, name.size() - 1))));
      } else {
        test::writeFile(dir.file(name), "x");
      }
    }
    EXPECT_EQ(installStateText(checkInstallState(dir.str())), installStateText(c.expected)) << listing;
  }
}

// "missing" is never created, so there is nothing to list.
TEST(InstallState, UnreadableFolderIsFresh) {
  test::TempDir dir;
  EXPECT_EQ(checkInstallState(dir.file("missing")), installState::fresh);
}

}  // namespace
}  // namespace qvn
