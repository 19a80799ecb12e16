// What a power loss right after "Game Ready" leaves: every file the run put
// in place had its data on the disk before it took its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filesync.h"
#include "patchsetup.h"

namespace qvn {
namespace {

using test::patchSetup;

size_t renamesTo(const std::vector<std::string>& names, const std::string& file) {
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
    return name.size() > file.size() && name.ends_with(file) && (name[name.size() - file.size() - 1] == '/' ||
                                                                 name[name.size() - file.size() - 1] == '\\');
  }));
}

TEST(Durability, EveryDownloadedFileReachesTheDiskBeforeItsName) {
  patchSetup s;
  const std::vector<std::string> small = {"client.exe", "readme.txt", "data/maps/a.map"};
  for (const std::string& path : small) {
    s.list(path, "content of " + path);
    s.serveFile(path, "content of " + path);
  }
  // A download an earlier run began: its start was written by that run and
  // reaches the disk only with this run's flush.
  std::string pack(20000, '\0');
  for (size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<char>(i * 31 % 253);
  s.list("data/a.pak", pack);
  s.serveFile("data/a.pak", pack);
  s.writeLocal("data/a.pak.tmp", pack.substr(0, 5000));
  s.serveManifest();

  test::renameWatch watch;
  s.run();

  ASSERT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  const std::vector<std::string> renamed = watch.renamed();
  for (const std::string& file : {std::string("client.exe"), std::string("readme.txt"), std::string("a.map"),
                                  std::string("a.pak")}) {
    EXPECT_EQ(renamesTo(renamed, file), 1u) << file;
  }
  EXPECT_EQ(watch.renamedUnflushed(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvn
