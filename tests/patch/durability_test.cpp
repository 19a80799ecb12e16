// What a power loss right after "Game Ready" leaves: every file the run put
// in place had its data on the disk before it took its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

// A slow disk: the flush of every downloaded file waits until it is let go.
class slowDisk {
 public:
  slowDisk() { platform::observeFileEvents(observe); }
  ~slowDisk() {
    letGo();
    platform::observeFileEvents(nullptr);
  }
  void letGo() {
    {
      std::lock_guard lock(mu_);
      going_ = true;
    }
    cv_.notify_all();
  }

 private:
  static void observe(const platform::fileEvent& e) {
    std::unique_lock lock(mu_);
    if (e.what == platform::fileEvent::kind::opened && e.writable && e.path.ends_with(".tmp")) {
      downloads_.insert(e.handle);
    } else if (e.what == platform::fileEvent::kind::flushed && downloads_.erase(e.handle) > 0) {
      cv_.wait_for(lock, std::chrono::seconds(30), [] { return going_; });
    }
  }
  static inline std::mutex mu_;
  static inline std::condition_variable cv_;
  static inline bool going_ = false;
  static inline std::set<intptr_t> downloads_;
};

TEST(Durability, WorkersFetchTheNextFilesWhileTheLastOnesAreFlushed) {
  patchSetup s;
  constexpr size_t kFiles = 20;  // more than the eight workers
  for (size_t i = 0; i < kFiles; ++i) {
    const std::string path = "data/part" + std::to_string(i) + ".dat";
    s.list(path, "content of " + path);
    s.serveFile(path, "content of " + path);
  }
  s.serveManifest();

  slowDisk disk;
  std::thread run([&] { s.run(); });
  // The manifest, then every file, while no download's flush has ended.
  const bool allFetched = s.http.waitUntil([](size_t started, size_t) { return started == kFiles + 1; });
  disk.letGo();
  run.join();

  EXPECT_TRUE(allFetched);
  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
}

}  // namespace
}  // namespace qvn
