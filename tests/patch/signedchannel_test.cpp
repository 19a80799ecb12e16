// The signed channel: the patch run acts on a manifest only when the
// publisher's signature verifies and its release is not older than the last
// one accepted; mirrors of an accepted release stand in for the update URL.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/path.h"
#include "patch/manifest.h"
#include "patch/mirrors.h"
#include "patch/release.h"
#include "platform/ecdsa.h"
#include "platform/files.h"
#include "sign/der.h"
#include "sign/privatekey.h"
#include "patchsetup.h"
#include "sign/publickey.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

#include "keys/signed_manifests.inc"

using test::fileURL;
using test::kManifestURL;
using test::kPublisherPub;
using test::patchSetup;

constexpr char kSignatureURL[] = "http://update.test/downloads/client/manifest.txt.sig";

std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A patch run on a signed channel, with the files of release 5 on the server
// and those of release 4 in the install folder.
struct signedSetup : patchSetup {
  signedSetup() {
    patcher.setPublicKeys({publisherKey()});
    writeLocal("client.exe", "client v4");
    writeLocal("data/a.map", "map v4");
    writeLocal("launcher.exe", "launcher v4");
    serveFile("client.exe", "client v5");
    serveFile("data/a.map", "map v5");
    serveFile("launcher.exe", "launcher v5");
  }
  void serveSigned(const std::string& base, std::string_view text, std::string_view signatureHex) {
    http.serve(base + "/downloads/client/manifest.txt", test::fakeRoute{.body = std::string(text)});
    http.serve(base + "/downloads/client/manifest.txt.sig", test::fakeRoute{.body = fromHex(signatureHex)});
  }
  void serveSigned(const signedManifest& m) { serveSigned(test::kUpdateURL, m.text, m.signatureHex); }
  // Serves text signed now by the publisher's key.
  void serveSignedNow(const std::string& text) {
    const auto key = sign::readPrivateKeyPem(test::kPublisherKey).value();
    http.serve(kManifestURL, test::fakeRoute{.body = text});
    http.serve(kSignatureURL,
               test::fakeRoute{.body = sign::writeDerSignature(platform::signP256Sha256(key, text).value())});
  }
  bool fetched(const std::string& url) const { return http.requests(url) > 0; }
  static platform::ecPublicKey publisherKey() { return sign::readPublicKeyPem(kPublisherPub).value(); }
};

TEST(SignedChannel, AVerifiedReleaseIsPatchedAndRemembered) {
  signedSetup s;
  s.serveSigned(kRelease5);
  s.run();
  ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
  EXPECT_TRUE(s.state->needsRestart());
  EXPECT_EQ(s.readLocal("client.exe"), "client v5");
  EXPECT_EQ(s.readLocal("data/a.map"), "map v5");
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v5");
  const releaseState kept = loadReleaseState(s.install.str()).value();
  EXPECT_EQ(kept.release, 5u);
  EXPECT_EQ(kept.mirrors, (std::vector<std::string>{"http://mirror-one.test", "http://mirror-two.test"}));
  // The saved copy is the normal form: the header is for the channel only.
  EXPECT_EQ(s.readLocal("data/manifest.txt").find('#'), std::string::npos);
}

// A primary and an offline backup: a manifest signed by either is taken, in
// whichever order the keys come; one signed by neither is not.
TEST(SignedChannel, EitherOfTwoKeysVouchesForAManifest) {
  const auto other = sign::readPublicKeyPem(test::kOtherPub).value();
  const auto publisher = signedSetup::publisherKey();
  const struct {
    const char* name;
    publisherKeys keys;
    bool accepted;
  } cases[] = {
      {"signed by the backup", {other, publisher}, true},
      {"signed by the primary", {publisher, other}, true},
      {"signed by neither", {other}, false},
  };
  for (const auto& c : cases) {
    signedSetup s;
    s.patcher.setPublicKeys(c.keys);
    s.serveSigned(kRelease5);
    s.run();
    EXPECT_EQ(s.state->isDone() && !s.state->hasFailed(), c.accepted) << c.name << ": " << s.state->failMessage();
    EXPECT_EQ(s.readLocal("client.exe"), c.accepted ? "client v5" : "client v4") << c.name;
  }
}

TEST(SignedChannel, TheSameReleaseIsAcceptedAgain) {
  signedSetup s;
  ASSERT_TRUE(saveReleaseState(s.install.str(), {5, {}}));
  s.serveSigned(kRelease5);
  s.run();
  EXPECT_TRUE(s.state->isDone()) << s.state->failMessage();
}

// Each manifest the channel must refuse leaves every file as it was, fetches
// nothing but the manifest and its signature (the launcher update least of
// all), and tells why.
TEST(SignedChannel, ARefusedManifestChangesNothingAndSaysWhy) {
  std::string tampered = kRelease5.text;
  tampered[tampered.find("client.exe") - 2] ^= 0x01;  // a hash digit
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> signature;  // none: the server has no signature file
    uint64_t accepted;
    const char* reason;
  } cases[] = {
      {"tampered", tampered, fromHex(kRelease5.signatureHex), 0, "signature does not verify"},
      {"signed by another key", kRelease5.text, fromHex(kRelease5ByAnotherKey.signatureHex), 0,
       "signature does not verify"},
      {"no signature file", kRelease5.text, std::nullopt, 0, "manifest signature is missing (server returned 404)"},
      {"signature not DER", kRelease5.text, std::string("not a signature"), 0, "manifest signature is malformed"},
      {"signature of another manifest", kRelease5.text, fromHex(kRelease4.signatureHex), 0, "signature does not verify"},
      {"no release line", kNoRelease.text, fromHex(kNoRelease.signatureHex), 0, "signed manifest names no release"},
      {"an older release replayed", kRelease4.text, fromHex(kRelease4.signatureHex), 5,
       "signed manifest is release 4, older than release 5 already accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signedSetup s;
    if (c.accepted > 0) {
      ASSERT_TRUE(saveReleaseState(s.install.str(), {c.accepted, {}}));
    }
    s.http.serve(kManifestURL, test::fakeRoute{.body = c.text});
    if (c.signature) s.http.serve(kSignatureURL, test::fakeRoute{.body = *c.signature});
    s.run();

    ASSERT_TRUE(s.state->hasFailed());
    EXPECT_NE(s.state->failMessage().find(c.reason), std::string::npos) << s.state->failMessage();
    EXPECT_NE(s.state->failMessage().find("[E:7]"), std::string::npos) << s.state->failMessage();
    // The two are fetched side by side, in either order.
    const std::vector<std::string> order = s.http.requestOrder();
    EXPECT_EQ(std::multiset<std::string>(order.begin(), order.end()),
              (std::multiset<std::string>{kManifestURL, kSignatureURL}));
    EXPECT_FALSE(s.fetched(fileURL("launcher.exe")));
    EXPECT_EQ(s.readLocal("client.exe"), "client v4");
    EXPECT_EQ(s.readLocal("launcher.exe"), "launcher v4");
    EXPECT_FALSE(s.localExists("launcher.exe.update"));
    EXPECT_FALSE(s.localExists("data/manifest.txt"));
    EXPECT_EQ(loadReleaseState(s.install.str())->release, c.accepted);
  }
}

// The signature is fetched beside the manifest. When the manifest cannot be
// had, a signature still on its way is let go, not waited for: the run ends.
TEST(SignedChannel, AManifestThatCannotBeHadLetsTheSignatureGo) {
  for (const test::fakeRoute& manifest : {test::fakeRoute{.status = 500}, test::fakeRoute{.transportError = true}}) {
    signedSetup s;
    s.http.serve(kManifestURL, manifest);
    s.http.serve(kSignatureURL, test::fakeRoute{.body = fromHex(kRelease5.signatureHex), .stallUntilCancelled = true});
    s.run();
    ASSERT_TRUE(s.state->hasFailed());
    EXPECT_FALSE(s.localExists("data/manifest.txt"));
  }
  // A fault in the manifest's request lets it go too, on the fault's way to
  // the run's failure guard.
  signedSetup s;
  s.http.serve(kManifestURL, test::fakeRoute{.throwFault = true});
  s.http.serve(kSignatureURL, test::fakeRoute{.body = fromHex(kRelease5.signatureHex), .stallUntilCancelled = true});
  EXPECT_THROW(s.run(), std::runtime_error);
  EXPECT_EQ(s.http.unendedWaits(), 0);
}

TEST(SignedChannel, ARefusedManifestFallsBackOnTheSavedCopy) {
  signedSetup s;
  s.serveSigned(kRelease5);
  s.run();
  ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();

  // The next start (the new launcher swapped in) meets a replayed release 4:
  // the copy of 5 stands.
  s.writeLocal("launcher.exe", "launcher v5");
  s.serveSigned(test::kUpdateURL, kRelease4.text, kRelease4.signatureHex);
  auto again = std::make_shared<patcherState>();
  patchRun run(test::kUpdateURL);
  run.setPublicKeys({signedSetup::publisherKey()});
  run.run(*again, s.install.str(), s.http);
  EXPECT_TRUE(again->isDone()) << again->failMessage();
  EXPECT_TRUE(again->updateRefused());
  EXPECT_EQ(again->getState().status, "Update refused: the file list is older than the release already installed");
  EXPECT_EQ(s.readLocal("client.exe"), "client v5");
  EXPECT_EQ(loadReleaseState(s.install.str())->release, 5u);
}

TEST(SignedChannel, TheMirrorsOfTheLastReleaseStandInForAnUpdateURLThatIsDown) {
  signedSetup s;
  ASSERT_TRUE(saveReleaseState(s.install.str(), {4, {"http://mirror-down.test", "http://mirror-up.test"}}));
  s.http.serve(kManifestURL, test::fakeRoute{.transportError = true});
  s.http.serve("http://mirror-down.test/downloads/client/manifest.txt", test::fakeRoute{.transportError = true});
  s.serveSigned("http://mirror-up.test", kRelease5.text, kRelease5.signatureHex);
  s.run();
  ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
  EXPECT_EQ(s.readLocal("client.exe"), "client v5");
  EXPECT_EQ(loadReleaseState(s.install.str())->release, 5u);
}

std::string mirrorURL(const std::string& mirror, const std::string& path) {
  return mirror + "/downloads/client/" + path;
}

TEST(SignedChannel, FilesComeFromTheMirrorsOfTheRelease) {
  signedSetup s;
  s.serveSigned(kRelease5);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"client.exe", "client v5"}, {"data/a.map", "map v5"}, {"launcher.exe", "launcher v5"}};
  for (const auto& [path, content] : files) {
    s.http.serve(fileURL(path), test::fakeRoute{.status = 404});
    for (const char* m : {"http://mirror-one.test", "http://mirror-two.test"})
      s.http.serve(mirrorURL(m, path), test::fakeRoute{.body = content});
  }
  s.run();
  ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
  EXPECT_EQ(s.readLocal("client.exe"), "client v5");
  EXPECT_EQ(s.readLocal("data/a.map"), "map v5");
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v5");
  // Each file from exactly one mirror, none from the update URL.
  for (const char* path : {"client.exe", "data/a.map", "launcher.exe"}) {
    EXPECT_EQ(s.http.requests(mirrorURL("http://mirror-one.test", path)) +
                  s.http.requests(mirrorURL("http://mirror-two.test", path)),
              1)
        << path;
    EXPECT_EQ(s.http.requests(fileURL(path)), 0) << path;
  }
}

TEST(SignedChannel, AFileThatFailsOnAMirrorIsTriedOnTheNextAndOnTheUpdateURL) {
  signedSetup s;
  s.serveSigned(kRelease5);
  // Every mirror fails each file its own way; the update URL serves them all.
  for (const char* path : {"client.exe", "data/a.map", "launcher.exe"}) {
    s.http.serve(mirrorURL("http://mirror-one.test", path), test::fakeRoute{.transportError = true});
    s.http.serve(mirrorURL("http://mirror-two.test", path), test::fakeRoute{.body = "wrong bytes"});
  }
  s.run();
  ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
  EXPECT_EQ(s.readLocal("client.exe"), "client v5");
  EXPECT_EQ(s.readLocal("data/a.map"), "map v5");
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v5");
  // A mirror that failed one file is passed over for the rest of the run:
  // game files fetched at the same time may each have tried it once, the
  // launcher, fetched after them, never does.
  for (const char* path : {"client.exe", "data/a.map", "launcher.exe"}) {
    for (const char* mirror : {"http://mirror-one.test", "http://mirror-two.test"})
      EXPECT_LE(s.http.requests(mirrorURL(mirror, path)), std::string_view(path) == "launcher.exe" ? 0 : 1) << path;
    EXPECT_EQ(s.http.requests(fileURL(path)), 1) << path;
  }
  int mirrorTries = 0;
  for (const char* mirror : {"http://mirror-one.test", "http://mirror-two.test"})
    for (const char* path : {"client.exe", "data/a.map"}) mirrorTries += s.http.requests(mirrorURL(mirror, path));
  EXPECT_GE(mirrorTries, 2) << "each mirror was tried before the update URL";
  EXPECT_TRUE(s.leftoverTemps().empty());
}

TEST(DownloadSources, OneMirrorPerPathTheRestInTurnAndTheUpdateURLLast) {
  downloadSources sources("http://origin.test", {"http://a.test", "http://b.test", "http://c.test"});
  std::set<std::string_view> firsts;
  for (int i = 0; i < 64; ++i) {
    const std::string path = "data/file" + std::to_string(i);
    const auto order = sources.forPath(path);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back(), "http://origin.test");
    EXPECT_EQ(std::set<std::string_view>(order.begin(), order.end() - 1).size(), 3u);
    EXPECT_EQ(sources.forPath(path), order) << "the same path, the same order";
    firsts.insert(order.front());
  }
  EXPECT_EQ(firsts.size(), 3u) << "paths are spread over every mirror";

  // One failure passes a mirror over for every path; the update URL stays.
  sources.failed("http://b.test");
  sources.failed("http://origin.test");
  for (int i = 0; i < 16; ++i) {
    const auto order = sources.forPath("data/file" + std::to_string(i));
    EXPECT_EQ(std::count(order.begin(), order.end(), "http://b.test"), 0);
    EXPECT_EQ(order.size(), 3u);
  }
}

TEST(SignedChannel, AnUnreachableServerIsNotCalledUntrusted) {
  signedSetup s;
  s.http.goOffline();
  s.run();
  ASSERT_TRUE(s.state->hasFailed());
  EXPECT_EQ(s.state->failMessage(), kPatchConnectMessage);
}

std::string mirrorLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "#mirror\thttp://m" + std::to_string(i) + ".test\n";
  return text;
}
std::vector<std::string> mirrorList(int n) {
  std::vector<std::string> list;
  for (int i = 0; i < n; ++i) list.push_back("http://m" + std::to_string(i) + ".test");
  return list;
}

TEST(ReleaseHeader, ReadsReleaseAndMirrorLines) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint64_t> release;  // nullopt with ok: no release line
    std::vector<std::string> mirrors;
    bool ok = true;
  } cases[] = {
      {"none", "h\tclient.exe\t1\n", std::nullopt, {}},
      {"release and mirrors", "#release\t12\n#mirror\thttps://a.test/x//\n#mirror\thttp://b.test:8080\nh\tp\t1\n", 12,
       {"https://a.test/x", "http://b.test:8080"}},
      {"carriage returns and blanks", "  #release\t3\r\n", 3, {}},
      {"a tab before it, after an entry", "h\tp\t1\n\t#release\t4\n", 4, {}},
      {"a no-break space before it", "\xc2\xa0#release\t5\n", 5, {}},
      {"the largest release", "#release\t18446744073709551615\n", UINT64_MAX, {}},
      {"a release past 64 bits", "#release\t18446744073709551616\n", std::nullopt, {}, false},
      {"a signed release", "#release\t+3\n", std::nullopt, {}, false},
      {"an empty release", "#release\t\n", std::nullopt, {}, false},
      {"two release lines", "#release\t3\n#release\t4\n", std::nullopt, {}, false},
      {"mirrors that are no URL", "#mirror\tftp://a.test\n#mirror\thttp://\n#mirror\thttp://a b\n#mirror\thttp://a/?q\n",
       std::nullopt, {}},
      {"unknown header lines", "#comment\tx\n#releases\t9\n", std::nullopt, {}},
      {"the most mirrors", mirrorLines(32), std::nullopt, mirrorList(32)},
      {"one mirror too many", mirrorLines(33), std::nullopt, {}, false},
      {"a mirror URL beyond its cap", "#mirror\thttp://a.test/" + std::string(kMaxMirrorURLBytes, 'a') + "\n",
       std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto header = readReleaseHeader(c.text);
    ASSERT_EQ(header.has_value(), c.ok) << c.name;
    if (!header) continue;
    EXPECT_EQ(header->release, c.release) << c.name;
    EXPECT_EQ(header->mirrors, c.mirrors) << c.name;
  }
}

TEST(ReleaseState, SurvivesARoundTripAndAMissingFile) {
  test::TempDir dir;
  EXPECT_EQ(loadReleaseState(dir.str()).value().release, 0u);
  ASSERT_TRUE(saveReleaseState(dir.str(), {42, {"https://cdn.test/game"}}));
  const releaseState back = loadReleaseState(dir.str()).value();
  EXPECT_EQ(back.release, 42u);
  EXPECT_EQ(back.mirrors, std::vector<std::string>{"https://cdn.test/game"});
}


// A refused manifest lets the saved copy stand in, but is never told as an
// offline server or an update that went well.
TEST(SignedChannel, ARefusalWithASavedCopyIsToldAsARefusal) {
  std::string tampered = kRelease5.text;
  tampered[tampered.find("client.exe") - 2] ^= 0x01;
  const auto checkFails = [](platform::p256Check&, std::string_view) -> Status {
    return fail("ecdsa: cannot start the check");
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> signature;
    bool checkFails;
    const char* status;
  } cases[] = {
      {"tampered", tampered, fromHex(kRelease5.signatureHex), false,
       "Update refused: the file list's signature does not verify"},
      {"no signature file", kRelease5.text, std::nullopt, false, "Update refused: the file list is not signed"},
      {"the check fails in itself", kRelease5.text, fromHex(kRelease5.signatureHex), true,
       "Update refused: the file list's signature could not be checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signedSetup s;
    s.serveSigned(kRelease4);
    s.run();
    ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
    ASSERT_EQ(s.readLocal("client.exe"), "client v4");

    s.http.serve(kManifestURL, test::fakeRoute{.body = c.text});
    s.http.serve(kSignatureURL, c.signature ? test::fakeRoute{.body = *c.signature} : test::fakeRoute{.status = 404});
    auto next = std::make_shared<patcherState>();
    patchRun run(test::kUpdateURL);
    run.setPublicKeys({signedSetup::publisherKey()});
    if (c.checkFails) run.setManifestVerifier(checkFails);
    run.run(*next, s.install.str(), s.http);
    ASSERT_TRUE(next->isDone()) << next->failMessage();
    EXPECT_TRUE(next->updateRefused());
    EXPECT_EQ(next->getState().status, c.status);
    EXPECT_EQ(s.readLocal("client.exe"), "client v4");
    EXPECT_EQ(loadReleaseState(s.install.str())->release, 4u);
  }
  // Without a copy, a check that fails in itself refuses the manifest.
  signedSetup s;
  s.serveSigned(kRelease5);
  s.patcher.setManifestVerifier(checkFails);
  s.run();
  ASSERT_TRUE(s.state->hasFailed());
  EXPECT_NE(s.state->failMessage().find("cannot start the check"), std::string::npos) << s.state->failMessage();
  EXPECT_EQ(s.readLocal("client.exe"), "client v4");
}

// Holds a file so that it cannot be replaced: immutable natively (the tests
// run as root, whom no file mode stops), open to read without sharing a
// replacement on Windows.
class heldFile {
 public:
  explicit heldFile(std::string path) : path_(std::move(path)) {
#ifdef _WIN32
    // Read, but neither written nor replaced while held.
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    held_ = test::runProgram("/usr/bin/chattr", {"+i", path_}) == 0;
#endif
  }
  ~heldFile() {
#ifdef _WIN32
    if (held_) CloseHandle(handle_);
#else
    if (held_) (void)test::runProgram("/usr/bin/chattr", {"-i", path_});
#endif
  }
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

// The floor is what refuses an older release: one that cannot be read is
// never taken for "nothing accepted", and one that cannot be saved lets no
// file of the new release in.
TEST(SignedChannel, AFloorThatCannotBeReadOrSavedStopsTheRun) {
  std::string oversized = "release\t4\n";
  while (oversized.size() <= (1u << 20)) oversized += "mirror\thttp://mirror.test/" + std::string(64, 'm') + "\n";
  struct Case {
    const char* name;
    std::optional<std::string> state;  // none: a folder in its place
    bool hold;
    const char* message;
  } cases[] = {
      {"a folder in its place", std::nullopt, false, "cannot be read"},
      {"over its size cap", oversized, false, "cannot be read"},
      {"garbage", std::string("not a state file\n"), false, "cannot be read"},
      {"empty", std::string(), false, "cannot be read"},
      {"cannot be replaced", std::string("release\t4\n"), true, "Failed to save update_release.txt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signedSetup s;
    const std::string file = installFolder(s.install.str()).releaseStateFile();
    if (c.state) {
      s.writeLocal("data/update_release.txt", *c.state);
    } else {
      ASSERT_TRUE(platform::makeDirectories(path::join(file, "inside")));
    }
    s.serveSigned(kRelease5);
    heldFile held(file);
    if (c.hold) {
      ASSERT_TRUE(held.held());
    }
    s.run();

    ASSERT_TRUE(s.state->hasFailed()) << s.state->getState().status;
    EXPECT_NE(s.state->failMessage().find(c.message), std::string::npos) << s.state->failMessage();
    EXPECT_NE(s.state->failMessage().find("update_release.txt"), std::string::npos) << s.state->failMessage();
    EXPECT_EQ(s.readLocal("client.exe"), "client v4");
    EXPECT_FALSE(s.localExists("launcher.exe.update"));
    EXPECT_FALSE(s.localExists("data/manifest.txt"));
  }
}

// A release that ships the launcher's own state would set the install's
// floor, or its saved copy, to whatever it says: refused before any file
// changes, though its signature verifies.
TEST(SignedChannel, ASignedReleaseThatShipsTheLaunchersOwnStateIsRefused) {
  for (const char* own : {"data/update_release.txt", "DATA/Manifest.txt", "launcher.exe.update"}) {
    SCOPED_TRACE(own);
    signedSetup s;
    ASSERT_TRUE(saveReleaseState(s.install.str(), {4, {}}));
    s.serveFile(own, "release\t1\n");
    s.serveSignedNow("#release\t5\n" + test::xxh64Hex("client v5") + "\tclient.exe\t9\n" +
                     test::xxh64Hex("release\t1\n") + "\t" + own + "\t10\n");
    s.run();
    ASSERT_TRUE(s.state->hasFailed());
    EXPECT_NE(s.state->failMessage().find(std::string("manifest lists ") + own), std::string::npos)
        << s.state->failMessage();
    EXPECT_EQ(s.readLocal("client.exe"), "client v4");
    EXPECT_EQ(loadReleaseState(s.install.str())->release, 4u);
    EXPECT_FALSE(s.fetched(fileURL(own)));
  }
}

}  // namespace
}  // namespace qvn
