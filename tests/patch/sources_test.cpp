// Sources that fail a patch run slowly or in part: a mirror that trickles or
// falls silent hands its file to the next source, and a mirror that fails a
// block delta hands over its index and ranges, and is passed over for the
// rest of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "patch/blockindex.h"
#include "patch/manifest.h"
#include "patch/release.h"
#include "patchsetup.h"
#include "sign/der.h"
#include "sign/privatekey.h"
#include "sign/publickey.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::fakeRoute;
using test::fileURL;
using test::patchSetup;
using test::xxh64Hex;

constexpr char kMirror[] = "http://mirror.test";
constexpr uint32_t kBlock = 4096;

std::string mirrorURL(const std::string& path) { return std::string(kMirror) + "/downloads/client/" + path; }

std::string pack() { return test::distinctBlocks(16, kBlock); }  // no two blocks alike

// A signed release naming one mirror before the update URL.
struct mirroredRelease : patchSetup {
  mirroredRelease() { patcher.setPublicKeys({sign::readPublicKeyPem(test::kPublisherPub).value()}); }
  void serveSigned() {
    const std::string text = "#release\t1\n#mirror\t" + std::string(kMirror) + "\n" + manifest;
    const auto key = sign::readPrivateKeyPem(test::kPublisherKey).value();
    http.serve(test::kManifestURL, fakeRoute{.body = text});
    http.serve(fileURL("manifest.txt.sig"),
               fakeRoute{.body = sign::writeDerSignature(platform::signP256Sha256(key, text).value())});
  }
};

// The watch's limits made small, on the fake server's clock: 16 KiB in
// every 150 ms after the first 150 ms.
platform::progressLimits smallLimits(const test::fakeClock& clock) {
  return {.grace = 150ms, .window = 150ms, .minBytes = 16 * 1024, .now = [&clock] { return clock.now(); }};
}

TEST(SlowSources, ASourceTooSlowForAFileHandsItToTheNext) {
  struct Case {
    const char* name;
    const char* path;
    fakeRoute mirror;
    bool mirrorKept;
  };
  // Long enough for several windows at the paces below.
  const std::string content = pack() + pack() + pack() + pack();
  const Case cases[] = {
      {"a trickle", "data/big.pak", fakeRoute{.body = content, .pieceBytes = 1, .pace = 50ms}, false},
      {"just under the limit", "data/big.pak", fakeRoute{.body = content, .pieceBytes = 3 * 1024, .pace = 50ms}, false},
      {"silent halfway", "data/big.pak", fakeRoute{.body = content, .stallUntilCancelled = true, .silence = 100ms}, false},
      {"slow but steady", "data/big.pak", fakeRoute{.body = content, .pieceBytes = 10 * 1024, .pace = 50ms}, true},
      {"the launcher update trickles", "launcher.exe", fakeRoute{.body = content, .pieceBytes = 1, .pace = 50ms}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mirroredRelease s;
    test::fakeClock clock;
    s.http.useClock(clock);
    s.patcher.setProgressLimits(smallLimits(clock));
    s.list(c.path, content);
    s.serveFile(c.path, content);
    s.http.serve(mirrorURL(c.path), c.mirror);
    s.serveSigned();
    s.run();

    ASSERT_TRUE(s.state->isDone() && !s.state->hasFailed()) << s.state->failMessage();
    const bool launcher = std::string_view(c.path) == "launcher.exe";
    EXPECT_TRUE(s.readLocal(launcher ? "launcher.exe.update" : c.path) == content);
    EXPECT_EQ(s.http.requests(mirrorURL(c.path)), 1);
    EXPECT_EQ(s.http.requests(fileURL(c.path)), c.mirrorKept ? 0 : 1);
    EXPECT_EQ(s.http.unendedWaits(), 0);
    EXPECT_TRUE(s.leftoverTemps().empty());
  }
}

// A mirror's error page is not the start of the file: the next source
// sends the whole file at once, not the rest after the page's length.
TEST(SlowSources, AnErrorPageIsNoStartForTheNextSource) {
  mirroredRelease s;
  s.list("data/a.txt", pack());
  s.serveFile("data/a.txt", pack());
  s.http.serve(mirrorURL("data/a.txt"), fakeRoute{.status = 404, .body = "<html>404 Not Found</html>"});
  s.serveSigned();
  s.run();
  ASSERT_TRUE(s.state->isDone() && !s.state->hasFailed()) << s.state->failMessage();
  EXPECT_TRUE(s.readLocal("data/a.txt") == pack());
  EXPECT_EQ(s.http.requests(fileURL("data/a.txt")), 1);
  EXPECT_TRUE(s.http.rangesAsked(fileURL("data/a.txt")).empty());
}

// The old file with one block changed.
std::string changedPack() {
  std::string s = pack();
  s[9 * kBlock + 7] ^= 0x55;
  return s;
}

TEST(SlowSources, ABlockDeltaFailsOverAndTheFailedMirrorIsPassedOver) {
  struct Case {
    const char* name;
    fakeRoute mirrorIndex;
    fakeRoute mirrorFile;
  };
  const std::string index = encodeBlockIndex(indexBytes(changedPack(), kBlock));
  const Case cases[] = {
      {"the mirror is down", fakeRoute{.transportError = true}, fakeRoute{.transportError = true}},
      {"the mirror's ranges fail", fakeRoute{.body = index},
       fakeRoute{.body = changedPack(), .cutMidBody = true, .servesRanges = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mirroredRelease s;
    s.writeLocal("data/world.pack", pack());
    s.writeLocal("launcher.exe", "launcher v1");
    s.manifest += xxh64Hex(changedPack()) + "\tdata/world.pack\t" + std::to_string(changedPack().size()) + "\t" +
                  xxh64Hex(index) + "\n";
    s.serveFile("data/world.pack", changedPack(), fakeRoute{.servesRanges = true});
    s.serveFile("data/world.pack.qvnblocks", index);
    s.list("launcher.exe", "launcher v2");
    s.serveFile("launcher.exe", "launcher v2");
    s.http.serve(mirrorURL("data/world.pack.qvnblocks"), c.mirrorIndex);
    s.http.serve(mirrorURL("data/world.pack"), c.mirrorFile);
    s.http.serve(mirrorURL("launcher.exe"), fakeRoute{.transportError = true});
    s.serveSigned();
    s.run();

    ASSERT_TRUE(s.state->isDone() && !s.state->hasFailed()) << s.state->failMessage();
    EXPECT_TRUE(s.readLocal("data/world.pack") == changedPack());
    // The changed block from the update URL as a range, never the whole file.
    const auto ranges = s.http.rangesAsked(fileURL("data/world.pack"));
    EXPECT_EQ(ranges.size(), 1u);
    EXPECT_EQ(s.http.requests(fileURL("data/world.pack")), static_cast<int>(ranges.size()));
    EXPECT_LT(s.state->transferred().fetched, static_cast<int64_t>(changedPack().size() / 4));
    // The launcher, fetched after the game files, no longer tries the mirror.
    EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v2");
    EXPECT_EQ(s.http.requests(mirrorURL("launcher.exe")), 0);
    EXPECT_TRUE(s.leftoverTemps().empty());
  }
}


// The manifest's sources: a silent one is left for the next within its
// limits, and however many there are the step ends once its time is up,
// with the saved copy standing in.
TEST(SlowSources, SilentManifestSourcesAreLeftAndTheStepIsBounded) {
  const auto silent = [] { return fakeRoute{.stallUntilCancelled = true}; };
  const auto manifestOf = [](const std::string& base) { return base + "/downloads/client/manifest.txt"; };
  const auto mirrorAt = [](int i) { return "http://mirror" + std::to_string(i) + ".test"; };
  for (const bool lastMirrorAnswers : {true, false}) {
    SCOPED_TRACE(lastMirrorAnswers ? "the third mirror answers" : "twenty mirrors, all silent");
    mirroredRelease s;
    // A silent source is left after 100 ms. With room for many, the third
    // mirror is reached; with room for a few, twenty silent mirrors (two
    // seconds at the least) are never all asked, however slow the machine.
    s.patcher.setManifestLimits({.source = {.grace = 50ms, .window = 50ms, .minBytes = 1},
                                .step = lastMirrorAnswers ? std::chrono::milliseconds(60s) : 500ms});
    const int mirrors = lastMirrorAnswers ? 3 : 20;
    releaseState kept{4, {}};
    for (int i = 0; i < mirrors; ++i) kept.mirrors.push_back(mirrorAt(i));
    ASSERT_TRUE(saveReleaseState(s.install.str(), kept));
    s.writeLocal("client.exe", "client");
    saveManifest(s.install.str(), {{xxh64Hex("client"), "client.exe", 6, ""}});
    s.http.serve(test::kManifestURL, silent());
    for (int i = 0; i < mirrors; ++i) s.http.serve(manifestOf(mirrorAt(i)), silent());
    if (lastMirrorAnswers) {
      // The third mirror serves the release the update URL would have.
      s.list("client.exe", "client");
      const std::string text = "#release\t5\n" + s.manifest;
      const auto key = sign::readPrivateKeyPem(test::kPublisherKey).value();
      s.http.serve(manifestOf(mirrorAt(2)), fakeRoute{.body = text});
      s.http.serve(manifestOf(mirrorAt(2)) + ".sig",
                   fakeRoute{.body = sign::writeDerSignature(platform::signP256Sha256(key, text).value())});
    }
    s.run();

    ASSERT_TRUE(s.state->isDone() && !s.state->hasFailed()) << s.state->failMessage();
    EXPECT_EQ(s.http.unendedWaits(), 0);
    if (lastMirrorAnswers) {
      EXPECT_EQ(loadReleaseState(s.install.str())->release, 5u);
    } else {
      EXPECT_EQ(s.state->getState().status, "Game Ready");
      const auto seen = s.seen();
      EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                              [](const patcherProgress& p) { return p.status == "Using cached manifest (offline)"; }));
      EXPECT_EQ(s.http.requests(manifestOf(mirrorAt(mirrors - 1))), 0) << "every mirror was asked";
      EXPECT_EQ(loadReleaseState(s.install.str())->release, 4u);
    }
  }
}

}  // namespace
}  // namespace qvn
