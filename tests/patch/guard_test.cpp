#include <gtest/gtest.h>

#include <memory>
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
  Result<platform::httpResponse> get(const std::string& url, const platform::httpBodySink& sink,
                                     const platform::httpCancel* cancel) override {
    return inner.get(url, sink, cancel);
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
    s.state->start(s.install.str(), [&http] { return std::make_unique<borrowed>(http); }).join();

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

}  // namespace
}  // namespace qvn
