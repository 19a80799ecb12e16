// qvnctl verify: a published tree passes only as publish wrote it; each
// thing that would reach a player wrongly is told on a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "commands.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "testsupport.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

using test::TempDir;

// The exit status and both output streams of one verify run, kept apart so a test can tell a
// finding from a usage error.
struct result {
  int code;
  std::string out, err;
};

// Builds a small game folder, an empty publish target and a folder of keys, all under temporary
// folders of its own. A test case that spoils the published tree needs a fresh one, or its damage
// would show up in the next case.
struct verifySetup {
  verifySetup() {
    put(game.str(), "client.exe", "client 1");
    put(game.str(), "data/a.map", "map a");
    // Large enough for a block index.
    put(game.str(), "data/big.pack", std::string(size_t{1} << 20, 'b'));
    test::writeFile(keys.file("publisher.pem"), std::string(test::kPublisherKey));
    // Publish signs only with a key its owner alone may read.
    std::filesystem::permissions(keys.file("publisher.pem"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    test::writeFile(keys.file("publisher.pub.pem"), std::string(test::kPublisherPub));
    test::writeFile(keys.file("other.pub.pem"), std::string(test::kOtherPub));
  }
  // Turns a "/"-separated manifest path into a local one under dir. The parent folders are made
  // before the file, as data/a.map and data/big.pack need a data folder that does not exist yet.
  static void put(const std::string& dir, const std::string& manifestPath, const std::string& content) {
    const std::string path = localPath(dir, manifestPath);
    ASSERT_TRUE(platform::makeDirectories(path::directoryOf(path)));
    test::writeFile(path, content);
  }
  // Local path of a file as published, below downloads/client in the output folder; the cases do
  // their damage through it.
  std::string served(const std::string& name) const { return localPath(out.str() + "/downloads/client", name); }
  // Runs the command in this process with string streams. The published folder goes first and the
  // extra arguments follow in their given order.
  result verify(std::vector<std::string> extra) const {
    std::vector<std::string> args{out.str()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream o, e;
    const int code = ctl::verifyCommand(args, o, e);
    return {code, o.str(), e.str()};
  }
  TempDir game, out, keys;
};

TEST(QvnctlVerify, TellsEachThingThatDoesNotHold) {
  // Each case is published, spoiled, then verified. "client 2" is as long as "client 1", so only
  // the hash can give it away, while "map" has 3 bytes against the 5 of "map a" and is told by its
  // size.
  const struct {
    const char* name;
    bool sign;
    // Runs after publish and before verify; an empty function leaves the tree as it was written.
    std::function<void(verifySetup&)> spoil;
    // File names in the keys folder, each passed as one --public-key. The cases that rewrite the
    // manifest are unsigned and pass none.
    std::vector<const char*> keys;
    const char* says;  // nullptr: all holds
  } cases[] = {
      {"as published", true, nullptr, {"publisher.pub.pem"}, nullptr},
      {"signed by the backup of two", true, nullptr, {"other.pub.pem", "publisher.pub.pem"}, nullptr},
      {"one byte changed", true, [](verifySetup& s) { test::writeFile(s.served("client.exe"), "client 2"); },
       {"publisher.pub.pem"}, "client.exe: its hash "},
      {"a file missing", true, [](verifySetup& s) { ASSERT_TRUE(platform::removeFile(s.served("data/a.map"))); },
       {"publisher.pub.pem"}, "data/a.map: missing\n"},
      {"a file cut short", true, [](verifySetup& s) { test::writeFile(s.served("data/a.map"), "map"); },
       {"publisher.pub.pem"}, "data/a.map: 3 bytes, the manifest says 5\n"},
      {"a block index changed", true,
       [](verifySetup& s) { test::writeFile(s.served("data/big.pack.qvnblocks"), "not the index"); },
       {"publisher.pub.pem"}, "data/big.pack.qvnblocks: its hash is not the manifest's"},
      {"signed by another key", true, nullptr, {"other.pub.pem"}, "manifest.txt.sig: manifest signature"},
      {"not signed", false, nullptr, {"publisher.pub.pem"}, "manifest.txt.sig: missing"},
      {"a line the launcher would not take", false,
       [](verifySetup& s) {
         test::writeFile(s.served("manifest.txt"), test::readFile(s.served("manifest.txt")) +
                                                       "0123456789abcdef\t../outside.txt\t1\n");
       },
       {}, "manifest.txt line 5: "},
      {"a file the launcher keeps for itself", false,
       [](verifySetup& s) {
         test::writeFile(s.served("manifest.txt"), test::readFile(s.served("manifest.txt")) +
                                                       "0123456789abcdef\tDATA/update_release.txt\t1\n");
       },
       {}, "manifest.txt line 5: a file the launcher keeps for itself"},
      {"two names for one Windows file", false,
       [](verifySetup& s) {
         // Differs from the published client.exe in case alone and gives its true size, 8 bytes
         // for "client 1".
         test::writeFile(s.served("manifest.txt"), test::readFile(s.served("manifest.txt")) +
                                                       "0123456789abcdef\tCLIENT.EXE\t8\n");
       },
       {}, "the names differ only in case"},
  };
  for (const auto& c : cases) {
    verifySetup s;
    std::vector<std::string> publish{s.game.str(), s.out.str(), "--release", "7"};
    if (c.sign) publish.insert(publish.end(), {"--sign", s.keys.file("publisher.pem")});
    std::ostringstream o, e;
    ASSERT_EQ(ctl::publishCommand(publish, o, e), 0) << c.name << ": " << e.str();
    if (c.spoil) c.spoil(s);
    std::vector<std::string> args;
    for (const char* k : c.keys) args.insert(args.end(), {"--public-key", s.keys.file(k)});
    const result r = s.verify(args);
    if (c.says == nullptr) {
      EXPECT_EQ(r.code, 0) << c.name << ": " << r.out << r.err;
      // The three files the setup put in the game folder; the block index beside big.pack is not
      // counted.
      EXPECT_NE(r.out.find("verified 3 files"), std::string::npos) << c.name << ": " << r.out;
    } else {
      EXPECT_EQ(r.code, 1) << c.name << ": " << r.out << r.err;
      // Findings are looked for on standard output, not on the error stream.
      EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
    }
  }
}

TEST(QvnctlVerify, ACommandLineItCannotUseIsAUsageError) {
  verifySetup s;
  // Two keys are accepted above, so the third is one too many; the others are an unknown option
  // and a URL scheme that is not taken. Status 2 sets these apart from status 1, a tree that does
  // not hold.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--public-key", "a", "--public-key", "b", "--public-key", "c"}, {"--deep"}, {"--url", "ftp://x"}}) {
    EXPECT_EQ(s.verify(args).code, 2) << args[0];
  }
}

}  // namespace
}  // namespace qvn
