#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "patchsetup.h"

namespace qvn {
namespace {

using test::fakeRoute;
using test::patchSetup;

// The client start() makes on its task: the test's fake, which outlives it.
struct borrowed : platform::httpClient {
  explicit borrowed(platform::httpClient& c) : inner(c) {}
  Result<platform::httpResponse> fetch(const platform::httpRequest& request) override {
    return inner.fetch(request);
  }
  platform::httpClient& inner;
};

TEST(PatchRunGuard, AFaultBecomesACrashLogEntryAndE6) {
  struct Case {
    const char* name;
    bool inManifestRequest;  // else in a download worker
  };
  for (const Case c : {Case{"on the run's task", true}, Case{"in a download worker", false}}) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    s.list("a.dat", std::string(9000, 'a'));
    s.list("b.dat", "b");
    s.serveFile("b.dat", "b");
    if (c.inManifestRequest) {
      s.http.serve(test::kManifestURL, fakeRoute{.throwFault = true});
    } else {
      s.serveManifest();
      s.http.serve(test::fileURL("a.dat"), fakeRoute{.throwFault = true});
    }
    test::fakeHttpClient& http = s.http;
    s.patcher.start(s.state, s.install.str(), [&http] { return std::make_unique<borrowed>(http); }).join();

    EXPECT_TRUE(s.state->hasFailed());
    EXPECT_EQ(s.state->failMessage(), kPatchUnexpectedMessage);
    EXPECT_EQ(s.state->getState().status, "Error");
    EXPECT_FALSE(s.state->isDone());
    const std::string log = test::readFile(s.install.file("logs/launcher_crash.log"));
    EXPECT_TRUE(log.starts_with("=== CRASH ===\nTime:    ")) << log;
    EXPECT_TRUE(log.ends_with("\nError:   patcher panic: std::runtime_error: fault in the client\n\n")) << log;
    EXPECT_EQ(log.find("Stack trace:"), std::string::npos) << log;
    EXPECT_TRUE(s.leftoverTemps().empty());
  }
}

// The first pass checks files on up to three helper tasks beside the run's own
// task. A fault there must end the run as a fault on the run's task does,
// neither ending the process nor passing the file as stale or current.
TEST(PatchRunGuard, AFaultOnAFirstPassHelperTaskBecomesACrashLogEntryAndE6) {
  patchSetup s;
  for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat", "f.dat"}) {
    s.list(name, name);
    s.writeLocal(name, name);  // current, so that nothing is downloaded
  }
  s.serveManifest();

  std::thread::id runTask;  // set on the run's task before the run begins
  std::mutex mu;
  std::condition_variable faulted;
  bool helperFaulted = false;
  const localHasher hashLocal = [&](const std::string& path) -> std::string {
    if (std::this_thread::get_id() == runTask) {
      // The run's task takes no answer of its own before a helper has
      // faulted, so the fault is always a helper's.
      std::unique_lock lock(mu);
      faulted.wait(lock, [&] { return helperFaulted; });
      return hashFile(path);
    }
    {
      std::lock_guard lock(mu);
      helperFaulted = true;
    }
    faulted.notify_all();
    throw std::runtime_error("fault on a helper task");
  };
  s.patcher = patchRun(test::kUpdateURL, hashLocal);
  test::fakeHttpClient& http = s.http;
  s.patcher
      .start(s.state, s.install.str(),
             [&] {
               runTask = std::this_thread::get_id();
               return std::make_unique<borrowed>(http);
             })
      .join();

  EXPECT_TRUE(helperFaulted);
  EXPECT_TRUE(s.state->hasFailed());
  EXPECT_EQ(s.state->failMessage(), kPatchUnexpectedMessage);
  EXPECT_EQ(s.state->getState().status, "Error");
  EXPECT_FALSE(s.state->isDone());
  const std::string log = test::readFile(s.install.file("logs/launcher_crash.log"));
  EXPECT_TRUE(log.starts_with("=== CRASH ===\nTime:    ")) << log;
  EXPECT_TRUE(log.ends_with("\nError:   patcher panic: std::runtime_error: fault on a helper task\n\n")) << log;
  EXPECT_FALSE(s.localExists("data/launcher_cache.json"));
}

}  // namespace
}  // namespace qvn
