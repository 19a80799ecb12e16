// qvnctl publish: the tree an update server serves, its signed manifest and
// the refusals that keep a half-written or older release from being served.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "commands.h"
#include "patch/blockindex.h"
#include "patch/manifest.h"
#include "patch/release.h"
#include "patchsetup.h"
#include "platform/files.h"
#include "sign/der.h"
#include "sign/publickey.h"
#include "../sign/testkeys.h"

namespace qvn {
namespace {

using test::kP384Key;
using test::kPublisherKey;
using test::kPublisherPub;
using test::TempDir;
using test::xxh64Hex;

// The three things a run can be judged by. In these tests 0 means the release was published, 2
// that the arguments were wrong, and 1 that the arguments were well formed but the key, the game
// files, the served tree or the release number stopped it.
struct result {
  int code;
  std::string out, err;
};

// Calls the command in this process instead of starting qvnctl, with string streams for its output
// and errors, so a test can compare the text exactly. The arguments start at the game folder; no
// program or subcommand name goes in front.
result publish(std::vector<std::string> args) {
  std::ostringstream o, e;
  const int code = ctl::publishCommand(args, o, e);
  return {code, o.str(), e.str()};
}

// Returns void because gtest's ASSERT macros need that. A failed assertion leaves this function
// only, so the calling test still goes on, though it is marked as failed. A file already there
// gets the new content, which is how tests change a game file between releases.
void put(const std::string& dir, const std::string& manifestPath, const std::string& content) {
  const std::string path = localPath(dir, manifestPath);
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(path)));
  test::writeFile(path, content);
}

// Builds the three-column form: hash, path, size. It fits only files below a mebibyte, since a
// larger one gets a fourth column with the hash of its block index. For "client 1" the line ends
// in a tab, 8 and a line feed.
std::string line(const std::string& path, const std::string& content) {
  return xxh64Hex(content) + "\t" + path + "\t" + std::to_string(content.size()) + "\n";
}

// The starting point of each test: three game files, an empty output folder and the keys. The keys
// have a folder of their own because everything under the game folder is published. Tests that
// need other files add them with put before they publish.
struct publishSetup {
  publishSetup() {
    put(game.str(), "client.exe", "client 1");
    put(game.str(), "data/maps/a.map", "map a");
    put(game.str(), "data/old.pack", "old pack");
    put(keys.str(), "publisher.pem", std::string(kPublisherKey));
    put(keys.str(), "publisher.pub.pem", std::string(kPublisherPub));
    put(keys.str(), "p384.pem", std::string(kP384Key));
  }
  std::string served(const std::string& name) const { return test::readFile(localPath(root(), name)); }
  // True for a folder as well as a file, so it can also tell whether an emptied folder is gone.
  bool isServed(const std::string& name) const { return platform::fileStatus(localPath(root(), name)).has_value(); }
  // The command is given the output folder itself and puts the release in this subfolder, so paths
  // in the manifest are relative to here.
  std::string root() const { return out.str() + "/downloads/client"; }
  std::string key(const std::string& name) const { return keys.file(name); }
  TempDir game, out, keys;
};

TEST(QvnctlPublish, WritesTheFilesThenASignedManifestWithItsHeader) {
  publishSetup s;
  // The two mirrors are passed in the two accepted spellings, value as the next argument and value
  // after an equals sign. The first ends in a slash on purpose.
  const result r = publish({s.game.str(), s.out.str(), "--release", "3", "--sign", s.key("publisher.pem"), "--mirror",
                            "https://cdn.test/game/", "--mirror=http://mirror.test"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 8 bytes of client.exe, 5 of a.map and 8 of old.pack make the 21. The manifest and its
  // signature are not counted.
  EXPECT_EQ(r.out, "published release 3: 3 files, 21 bytes, signed\n");
  EXPECT_EQ(s.served("client.exe"), "client 1");
  EXPECT_EQ(s.served("data/maps/a.map"), "map a");
  const std::string manifest = s.served("manifest.txt");
  // Mirrors stand in the order given, the first still with its closing slash, and the entries
  // follow by path.
  EXPECT_EQ(manifest, "#release\t3\n#mirror\thttps://cdn.test/game/\n#mirror\thttp://mirror.test\n" +
                          line("client.exe", "client 1") + line("data/maps/a.map", "map a") +
                          line("data/old.pack", "old pack"));
  // What the launcher checks.
  const auto header = checkSignedManifest({sign::readPublicKeyPem(kPublisherPub).value()}, manifest,
                                          s.served("manifest.txt.sig"), 0);
  ASSERT_TRUE(header) << header.error().error.text();
  EXPECT_EQ(header->release, 3u);
  // Reading the header drops the closing slash that the manifest text kept.
  EXPECT_EQ(header->mirrors, (std::vector<std::string>{"https://cdn.test/game", "http://mirror.test"}));
#ifndef _WIN32
  // What an operator checks, with OpenSSL alone.
  EXPECT_EQ(test::runProgram("/usr/bin/openssl", {"dgst", "-sha256", "-verify", s.key("publisher.pub.pem"),
                                                  "-signature", localPath(s.root(), "manifest.txt.sig"),
                                                  localPath(s.root(), "manifest.txt")}),
            0);
#endif
}

TEST(QvnctlPublish, ANewReleaseLeavesNoFileOfTheOldOneItDoesNotList) {
  publishSetup s;
  // Signed, so that there is a signature for the second, unsigned release to remove.
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1", "--sign", s.key("publisher.pem")}).code, 0);
  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/old.pack")));
  // This was the only file in data/maps, so the served folder has to go too, not just the file.
  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/maps/a.map")));
  put(s.game.str(), "client.exe", "client 2");
  const result r = publish({s.game.str(), s.out.str(), "--release", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(s.served("client.exe"), "client 2");
  EXPECT_EQ(s.served("manifest.txt"), "#release\t2\n" + line("client.exe", "client 2"));
  EXPECT_FALSE(s.isServed("data/old.pack"));
  EXPECT_FALSE(s.isServed("data/maps"));
  // An unsigned release takes the old signature away rather than leave one
  // that fits no manifest.
  EXPECT_FALSE(s.isServed("manifest.txt.sig"));
}

TEST(QvnctlPublish, RefusesWithoutWritingAnything) {
  // One refused run: prepare may be null when the standard game folder will do, extra follows the
  // two folders on the command line, and says is a part of the expected error text.
  struct Case {
    const char* name;
    std::function<void(publishSetup&)> prepare;
    std::vector<std::string> extra;
    int code;
    const char* says;
  } cases[] = {
      {"no release", nullptr, {}, 2, "--release N is required"},
      {"release zero", nullptr, {"--release", "0"}, 2, "--release wants a whole number"},
      {"release not a number", nullptr, {"--release", "3a"}, 2, "--release wants a whole number"},
      {"a mirror that is no URL", nullptr, {"--release", "1", "--mirror", "cdn.test"}, 2, "--mirror wants"},
      {"a key of another curve", nullptr, {"--release", "1", "--sign", "p384.pem"}, 1, "not an EC P-256 private key"},
      {"a public key to sign with", nullptr, {"--release", "1", "--sign", "publisher.pub.pem"}, 1, "block"},
      {"a game file named as the manifest",
       [](publishSetup& s) { put(s.game.str(), "Manifest.txt", "x"); }, {"--release", "1"}, 1,
       "serves its manifest under this name"},
      {"a game file named as a block index",
       [](publishSetup& s) { put(s.game.str(), "data/old.pack.QVNBlocks", "x"); }, {"--release", "1"}, 1,
       "serves block indexes under names ending in .qvnblocks"},
      {"a game file named as the signature",
       [](publishSetup& s) { put(s.game.str(), "manifest.txt.sig", "x"); }, {"--release", "1"}, 1,
       "serves its manifest under this name"},
#ifndef _WIN32
      {"names that differ only in case",
       [](publishSetup& s) { put(s.game.str(), "Client.exe", "x"); }, {"--release", "1"}, 1,
       "differ only in case"},
      {"a name no manifest line can hold",
       [](publishSetup& s) { put(s.game.str(), "tab\there", "x"); }, {"--release", "1"}, 1,
       "a manifest cannot name this file"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publishSetup s;
    // A null prepare becomes an empty std::function, and calling that would throw.
    if (c.prepare) c.prepare(s);
    std::vector<std::string> args{s.game.str(), s.out.str()};
    // The table cannot know the temporary key folder, so it gives bare key names and the full path
    // is filled in here. This relies on no other argument ending in .pem.
    for (const std::string& a : c.extra) args.push_back(a.ends_with(".pem") ? s.key(a) : a);
    const result r = publish(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Every case has client.exe in its game folder, so finding it served would mean files were
    // copied despite the refusal.
    EXPECT_FALSE(s.isServed("client.exe"));
    EXPECT_FALSE(s.isServed("manifest.txt"));
  }
}

// Repeatable content whose blocks differ. The step of 7 alone would repeat every 256 bytes and
// make equal-sized blocks alike, hiding a mix-up between them; i / 4093 shifts the pattern as it
// goes on. With seed 'a' (97), byte 1 is 104, and byte 4093 is 97 + 28651 + 1, cut to its low
// eight bits: 77.
std::string bytesOf(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 4093);
  return s;
}

// The entries of the served manifest, by path.
manifestEntry servedEntry(const publishSetup& s, const std::string& path) {
  for (const manifestEntry& e : parseManifest(s.served("manifest.txt"))) {
    if (e.path == path) return e;
  }
  // ASSERT cannot be used in a function that returns a value. This marks the test failed and lets
  // it go on with an empty entry.
  ADD_FAILURE() << path << " not in the manifest";
  return {};
}

TEST(QvnctlPublish, WritesABlockIndexBesideEveryFileOfAMebibyteOrMore) {
  publishSetup s;
  const std::string big = bytesOf(size_t{1} << 20, 'a');
  put(s.game.str(), "data/big.pak", big);
  // One byte short of the limit: 1048575 bytes get no index, while the 1048576 of big.pak do.
  put(s.game.str(), "data/small.pak", bytesOf((size_t{1} << 20) - 1, 'b'));
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);

  const manifestEntry entry = servedEntry(s, "data/big.pak");
  const std::string index = s.served("data/big.pak.qvnblocks");
  // The manifest vouches for the index by its hash, as it does for the file, so index and manifest
  // have to come from the same release.
  EXPECT_EQ(entry.blocks, xxh64Hex(index));
  EXPECT_NE(s.served("manifest.txt").find(xxh64Hex(big) + "\tdata/big.pak\t1048576\t" + xxh64Hex(index) + "\n"),
            std::string::npos);
  const auto parsed = parseBlockIndex(index, entry);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(*parsed, indexBytes(big));
  EXPECT_TRUE(servedEntry(s, "data/small.pak").blocks.empty());
  EXPECT_FALSE(s.isServed("data/small.pak.qvnblocks"));
  EXPECT_FALSE(s.isServed("client.exe.qvnblocks"));
}

TEST(QvnctlPublish, ANewReleaseLeavesNoIndexOfTheOldOneItDoesNotAnnounce) {
  publishSetup s;
  put(s.game.str(), "data/gone.pak", bytesOf(size_t{2} << 20, 'a'));
  put(s.game.str(), "data/shrinks.pak", bytesOf(size_t{2} << 20, 'b'));
  put(s.game.str(), "data/changes.pak", bytesOf(size_t{2} << 20, 'c'));
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);
  // Shows that the indexes were there, so their absence later means they were removed.
  ASSERT_TRUE(s.isServed("data/gone.pak.qvnblocks"));
  ASSERT_TRUE(s.isServed("data/shrinks.pak.qvnblocks"));

  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/gone.pak")));
  // Nine bytes now, so the file stays in the release but its index must go.
  put(s.game.str(), "data/shrinks.pak", "small now");
  const std::string changed = bytesOf(size_t{3} << 20, 'd');
  put(s.game.str(), "data/changes.pak", changed);
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "2"}).code, 0);
  EXPECT_FALSE(s.isServed("data/gone.pak.qvnblocks"));
  EXPECT_FALSE(s.isServed("data/shrinks.pak.qvnblocks"));
  EXPECT_TRUE(servedEntry(s, "data/shrinks.pak").blocks.empty());
  // This index keeps its name but must be the new one: the file went from 2 to 3 MiB with other
  // bytes.
  const auto parsed = parseBlockIndex(s.served("data/changes.pak.qvnblocks"), servedEntry(s, "data/changes.pak"));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(*parsed, indexBytes(changed));
}

TEST(QvnctlPublish, AFileThatCannotTakeItsPlaceLeavesNoCopyAndNoManifest) {
  // A folder where a file of the release goes: its copy, made and hashed in
  // full, cannot be renamed into place.
  for (const size_t size : {size_t{100}, size_t{2} << 20}) {
    SCOPED_TRACE(size);
    publishSetup s;
    // 100 bytes are published without an index and 2 MiB with one, so both ways of copying meet
    // the blocked name.
    put(s.game.str(), "data/big.pak", bytesOf(size, 'a'));
    // Written into the served tree, not the game folder. The file inside keeps the folder from
    // being empty, so a rename cannot simply replace it.
    put(s.root(), "data/big.pak/inside", "x");
    const result r = publish({s.game.str(), s.out.str(), "--release", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("big.pak"), std::string::npos) << r.err;
    EXPECT_FALSE(s.isServed("data/big.pak.publish.tmp"));
    EXPECT_FALSE(s.isServed("manifest.txt"));
  }
}

TEST(QvnctlPublish, AReleaseNotAboveThePublishedOneIsRefused) {
  publishSetup s;
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "5"}).code, 0);
  // Changed so that a refused run that still copied files would show up as "client 2" in the last
  // check.
  put(s.game.str(), "client.exe", "client 2");
  // The same number is refused as well as a lower one.
  for (const char* release : {"5", "4"}) {
    const result r = publish({s.game.str(), s.out.str(), "--release", release});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not above release 5 already published"), std::string::npos) << r.err;
  }
  EXPECT_EQ(s.served("client.exe"), "client 1");
}

}  // namespace
}  // namespace qvn
