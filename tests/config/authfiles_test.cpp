// How both files of the saved login state reach the disk: whole or not at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#else
#include <windows.h>
#endif

#include "config/config.h"
#include "config/launcherauth.h"
#include "filesync.h"
#include "keyfolder.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

struct savedFile {
  const char* name;
  std::function<Status(const std::string& dataDir)> save;
  unsigned mode;  // natively
};

const savedFile kFiles[] = {
    {"launcher_auth.json", [](const std::string& d) { return saveLauncherAuth(d, {"bob", 1, true, 5, true}); }, 0644},
    {"remember_token.dat", [](const std::string& d) { return saveRememberToken(d, "bob", "token"); }, 0600},
};

TEST(AuthFiles, FailedSaveLeavesTheOldFileWhole) {
  test::keyFolder keys;
  for (const savedFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    TempDir data;
    const std::string old(300, 'o');
    writeFile(data.file(f.name), old);
    Status saved;
    {
#ifndef _WIN32
      // The disk fills up ten bytes into the new file.
      test::fileSizeLimit limit(10);
#else
      // Held open without sharing, as another program may hold it.
      HANDLE held = CreateFileW((data.path() / f.name).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
#endif
      saved = f.save(data.str());
#ifdef _WIN32
      CloseHandle(held);
#endif
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(data.file(f.name)), old);
    EXPECT_EQ(test::orThrow(platform::listDirectory(data.str()), "list"), std::vector<std::string>{f.name});
  }
}

TEST(AuthFiles, FailedRenameLeavesNoTemporaryFile) {
  test::keyFolder keys;
  for (const savedFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    TempDir data;
    // A folder under the file's name with something in it: no rename replaces it.
    ASSERT_TRUE(platform::makeDirectories(data.file(f.name)));
    writeFile(data.file(f.name) + "/inside", "");
    EXPECT_FALSE(f.save(data.str()));
    EXPECT_EQ(test::orThrow(platform::listDirectory(data.str()), "list"), std::vector<std::string>{f.name});
  }
}

TEST(AuthFiles, SaveReplacesTheFileAndLeavesNothingBeside) {
  test::keyFolder keys;
  for (const savedFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    TempDir data;
    writeFile(data.file(f.name), std::string(5000, 'x'));
    // Left by a launcher that ended between writing and renaming, hours ago.
    const std::string stray = data.file(std::string(f.name) + ".tmp-77-1-0badf00d");
    writeFile(stray, "left by a crash");
    std::filesystem::last_write_time(std::filesystem::u8path(stray),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(3));
    ASSERT_TRUE(f.save(data.str()));
    EXPECT_NE(readFile(data.file(f.name)).find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(test::orThrow(platform::listDirectory(data.str()), "list"), std::vector<std::string>{f.name});
  }
  TempDir data;
  ASSERT_TRUE(kFiles[0].save(data.str()));
  EXPECT_EQ(loadLauncherAuth(data.str()), (launcherAuth{"bob", 1, true, 5, true}));
}

// A power loss after the rename must not leave the new name on a file whose
// data never reached the disk: each file is flushed before it takes its name.
TEST(AuthFiles, EachFileReachesTheDiskBeforeItsName) {
  test::keyFolder keys;
  struct writer {
    const char* name;
    std::function<Status(const std::string& dataDir)> save;
  };
  const writer writers[] = {
      {kFiles[0].name, kFiles[0].save},
      {kFiles[1].name, kFiles[1].save},
      {"general.cfg", [](const std::string& d) { return saveGeneralCfg(d, defaultConfig()); }},
  };
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir data;
    writeFile(data.file(w.name), "old");
    test::renameWatch watch;
    ASSERT_TRUE(w.save(data.str()));
    const std::vector<std::string> renamed = watch.renamed();
    ASSERT_EQ(renamed.size(), 1u);
    // Either separator on Windows.
    EXPECT_EQ(std::filesystem::u8path(renamed[0]).lexically_normal(),
              std::filesystem::u8path(data.file(w.name)).lexically_normal());
    EXPECT_EQ(watch.renamedUnflushed(), std::vector<std::string>{});
  }
}

#ifndef _WIN32
TEST(AuthFiles, ModesOwnerOnlyForTheToken) {
  test::keyFolder keys;
  const mode_t mask = ::umask(022);
  for (const savedFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    TempDir data;
    // Files that exist with other modes, the temporary one too, do not pass
    // their modes on.
    writeFile(data.file(f.name), "old");
    writeFile(data.file(std::string(f.name) + ".tmp"), "left by a crash");
    ::chmod(data.file(f.name).c_str(), 0666);
    ::chmod(data.file(std::string(f.name) + ".tmp").c_str(), 0666);
    ASSERT_TRUE(f.save(data.str()));
    struct stat st {};
    ASSERT_EQ(::stat(data.file(f.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, f.mode);
  }
  ::umask(mask);
}
#endif

}  // namespace
}  // namespace qvn
