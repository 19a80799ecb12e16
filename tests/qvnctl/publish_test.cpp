// qvnctl publish: the tree an update server serves, its signed manifest and
// the refusals that keep a half-written or older release from being served.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "commands.h"
#include "keymarker.h"
#include "patch/blockindex.h"
#include "patch/manifest.h"
#include "patch/release.h"
#include "patchsetup.h"
#include "platform/files.h"
#include "publish_memory.h"
#include "publish_steps.h"
#include "sign/der.h"
#include "sign/publickey.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

using test::kP384Key;
using test::kPublisherKey;
using test::kPublisherPub;
using test::TempDir;
using test::xxh64Hex;

struct result {
  int code;
  std::string out, err;
};

result publish(std::vector<std::string> args) {
  std::ostringstream o, e;
  const int code = ctl::publishCommand(args, o, e);
  return {code, o.str(), e.str()};
}

void put(const std::string& dir, const std::string& manifestPath, const std::string& content) {
  const std::string path = localPath(dir, manifestPath);
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(path)));
  test::writeFile(path, content);
}

std::string line(const std::string& path, const std::string& content) {
  return xxh64Hex(content) + "\t" + path + "\t" + std::to_string(content.size()) + "\n";
}

namespace fs = std::filesystem;

fs::path fsPath(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }

void ownerOnly(const std::string& file) {
  fs::permissions(fsPath(file), fs::perms::owner_read | fs::perms::owner_write);
}

struct publishSetup {
  publishSetup() {
    put(game.str(), "client.exe", "client 1");
    put(game.str(), "data/maps/a.map", "map a");
    put(game.str(), "data/old.pack", "old pack");
    put(keys.str(), "publisher.pem", std::string(kPublisherKey));
    put(keys.str(), "publisher.pub.pem", std::string(kPublisherPub));
    put(keys.str(), "p384.pem", std::string(kP384Key));
    ownerOnly(keys.file("publisher.pem"));
    ownerOnly(keys.file("p384.pem"));
  }
  std::string served(const std::string& name) const { return test::readFile(localPath(root(), name)); }
  bool isServed(const std::string& name) const { return platform::fileStatus(localPath(root(), name)).has_value(); }
  std::string root() const { return out.str() + "/downloads/client"; }
  std::string key(const std::string& name) const { return keys.file(name); }
  TempDir game, out, keys;
};

TEST(QvnctlPublish, WritesTheFilesThenASignedManifestWithItsHeader) {
  publishSetup s;
  const result r = publish({s.game.str(), s.out.str(), "--release", "3", "--sign", s.key("publisher.pem"), "--mirror",
                            "https://cdn.test/game/", "--mirror=http://mirror.test"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "published release 3: 3 files, 21 bytes, signed\n");
  EXPECT_EQ(s.served("client.exe"), "client 1");
  EXPECT_EQ(s.served("data/maps/a.map"), "map a");
  const std::string manifest = s.served("manifest.txt");
  EXPECT_EQ(manifest, "#release\t3\n#mirror\thttps://cdn.test/game/\n#mirror\thttp://mirror.test\n" +
                          line("client.exe", "client 1") + line("data/maps/a.map", "map a") +
                          line("data/old.pack", "old pack"));
  // What the launcher checks.
  const auto header = checkSignedManifest({sign::readPublicKeyPem(kPublisherPub).value()}, manifest,
                                          s.served("manifest.txt.sig"), 0);
  ASSERT_TRUE(header) << header.error().error.text();
  EXPECT_EQ(header->release, 3u);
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
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1", "--sign", s.key("publisher.pem")}).code, 0);
  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/old.pack")));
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
    if (c.prepare) c.prepare(s);
    std::vector<std::string> args{s.game.str(), s.out.str()};
    for (const std::string& a : c.extra) args.push_back(a.ends_with(".pem") ? s.key(a) : a);
    const result r = publish(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(s.isServed("client.exe"));
    EXPECT_FALSE(s.isServed("manifest.txt"));
  }
}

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
  ADD_FAILURE() << path << " not in the manifest";
  return {};
}

TEST(QvnctlPublish, WritesABlockIndexBesideEveryFileOfAMebibyteOrMore) {
  publishSetup s;
  const std::string big = bytesOf(size_t{1} << 20, 'a');
  put(s.game.str(), "data/big.pak", big);
  put(s.game.str(), "data/small.pak", bytesOf((size_t{1} << 20) - 1, 'b'));
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);

  const manifestEntry entry = servedEntry(s, "data/big.pak");
  const std::string index = s.served("data/big.pak.qvnblocks");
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
  ASSERT_TRUE(s.isServed("data/gone.pak.qvnblocks"));
  ASSERT_TRUE(s.isServed("data/shrinks.pak.qvnblocks"));

  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/gone.pak")));
  put(s.game.str(), "data/shrinks.pak", "small now");
  const std::string changed = bytesOf(size_t{3} << 20, 'd');
  put(s.game.str(), "data/changes.pak", changed);
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "2"}).code, 0);
  EXPECT_FALSE(s.isServed("data/gone.pak.qvnblocks"));
  EXPECT_FALSE(s.isServed("data/shrinks.pak.qvnblocks"));
  EXPECT_TRUE(servedEntry(s, "data/shrinks.pak").blocks.empty());
  const auto parsed = parseBlockIndex(s.served("data/changes.pak.qvnblocks"), servedEntry(s, "data/changes.pak"));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(*parsed, indexBytes(changed));
}

TEST(QvnctlPublish, AReleaseNotAboveThePublishedOneIsRefused) {
  publishSetup s;
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "5"}).code, 0);
  put(s.game.str(), "client.exe", "client 2");
  for (const char* release : {"5", "4"}) {
    const result r = publish({s.game.str(), s.out.str(), "--release", release});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not above release 5 already published"), std::string::npos) << r.err;
  }
  EXPECT_EQ(s.served("client.exe"), "client 1");
}

// What a folder holds, down to each file's time and identity on the disk: a
// publish that wrote nothing leaves it exactly so.
struct treeEntry {
  std::string path;
  bool folder;
  uintmax_t size;
  fs::file_time_type modified;
  bool operator==(const treeEntry&) const = default;
};

std::vector<treeEntry> snapshot(const std::string& dir) {
  std::vector<treeEntry> all;
  for (const auto& e : fs::recursive_directory_iterator(fsPath(dir))) {
    const bool folder = e.is_directory();
    const auto rel = e.path().lexically_relative(fsPath(dir)).generic_u8string();
    all.push_back({std::string(rel.begin(), rel.end()), folder, folder ? 0 : e.file_size(), e.last_write_time()});
  }
  std::sort(all.begin(), all.end(), [](const treeEntry& a, const treeEntry& b) { return a.path < b.path; });
  return all;
}

// cp -al: the folder tree of from again under to, each file a hard link.
void linkTree(const std::string& from, const std::string& to) {
  fs::create_directories(fsPath(to));
  for (const auto& e : fs::recursive_directory_iterator(fsPath(from))) {
    const fs::path target = fsPath(to) / e.path().lexically_relative(fsPath(from));
    if (e.is_directory())
      fs::create_directories(target);
    else
      fs::create_hard_link(e.path(), target);
  }
}

TEST(QvnctlPublish, RefusesWhatMustNotShipNamingEachFileAndWritingNothing) {
  struct Case {
    const char* name;
    std::function<void(publishSetup&)> prepare;
    std::vector<std::string> extra;  // "KEY" stands for the key the case prepared
    std::vector<std::string> says;   // each on a line of its own
  } cases[] = {
      {"a private key by its content, under an innocent name",
       [](publishSetup& s) { put(s.game.str(), "data/notes.txt", "notes\n" + std::string(kPublisherKey)); }, {},
       {"data/notes.txt: holds a PEM private key"}},
      {"an encrypted private key far into a large file",
       [](publishSetup& s) {
         put(s.game.str(), "data/big.pak",
             bytesOf((size_t{1} << 20) - 9, 'k') + "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIB\n");
       },
       {}, {"data/big.pak: holds a PEM private key"}},
      {"the signing key inside the game folder",
       [](publishSetup& s) {
         put(s.game.str(), "publisher.pem", std::string(kPublisherKey));
         ownerOnly(s.game.file("publisher.pem"));
       },
       {"--sign", "GAME/publisher.pem"}, {"GAME/publisher.pem: the signing key lies inside the game folder"}},
      {"files the launcher keeps for itself, in any case",
       [](publishSetup& s) {
         put(s.game.str(), "data/UPDATE_Release.txt", "release\t9\n");
         put(s.game.str(), "data/manifest.txt", "x");
       },
       {},
       {"data/UPDATE_Release.txt: the launcher keeps a file of this name for itself",
        "data/manifest.txt: the launcher keeps a file of this name for itself"}},
#ifndef _WIN32
      {"two names that differ only in case, beyond ASCII too",
       [](publishSetup& s) {
         put(s.game.str(), "data/Old.pack", "x");
         put(s.game.str(), "\xc3\x84pfel.txt", "A");  // Äpfel.txt
         put(s.game.str(), "\xc3\xa4pfel.txt", "a");  // äpfel.txt
       },
       {},
       {"data/old.pack: data/Old.pack has the same name on Windows",
        "\xc3\xa4pfel.txt: \xc3\x84pfel.txt has the same name on Windows"}},
      {"symbolic links, each named",
       [](publishSetup& s) {
         fs::create_symlink("../client.exe", fsPath(s.game.file("data/client-link.exe")));
         fs::create_symlink("maps", fsPath(s.game.file("data/maps-link")));
       },
       {},
       {"data/client-link.exe: a symbolic link", "data/maps-link: a symbolic link"}},
      {"a link loop, even when links are followed",
       [](publishSetup& s) { fs::create_symlink("..", fsPath(s.game.file("data/maps/up"))); }, {"--follow-links"},
       {"data/maps/up: a symbolic link to a folder it lies in"}},
      {"a signing key that other users may read",
       [](publishSetup& s) { fs::permissions(fsPath(s.key("publisher.pem")), fs::perms::group_read, fs::perm_options::add); },
       {"--sign", "KEY"}, {"KEY: the private key may be read by other users; run: chmod 600 KEY"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publishSetup s;
    ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);
    if (c.prepare) c.prepare(s);
    const auto before = snapshot(s.out.str());
    std::vector<std::string> args{s.game.str(), s.out.str(), "--release", "2"};
    for (const std::string& a : c.extra) {
      if (a == "KEY")
        args.push_back(s.key("publisher.pem"));
      else if (a.starts_with("GAME/"))
        args.push_back(s.game.file(a.substr(5)));
      else
        args.push_back(a);
    }
    const result r = publish(args);
    EXPECT_EQ(r.code, 1);
    size_t lines = 0;
    for (size_t at = r.err.find("qvnctl publish: "); at != std::string::npos; at = r.err.find("qvnctl publish: ", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.says.size()) << r.err;
    for (std::string says : c.says) {
      if (says.starts_with("GAME/")) says = s.game.file(says.substr(5));
      for (size_t at = says.find("KEY"); at != std::string::npos; at = says.find("KEY"))
        says.replace(at, 3, s.key("publisher.pem"));
      EXPECT_NE(r.err.find("qvnctl publish: " + says), std::string::npos) << r.err;
    }
    EXPECT_EQ(snapshot(s.out.str()), before);
  }
  // Into an output folder that is not there yet: none is left behind.
  publishSetup s;
  put(s.game.str(), "data/notes.txt", std::string(kPublisherKey));
  EXPECT_EQ(publish({s.game.str(), s.out.file("new"), "--release", "1"}).code, 1);
  EXPECT_FALSE(fs::exists(fsPath(s.out.file("new"))));
}

TEST(QvnctlPublish, AGameFileNamedLikeAPublishTemporaryIsPublished) {
  publishSetup s;
  put(s.game.str(), "client.exe.publish.tmp", "not a temporary");
  const result r = publish({s.game.str(), s.out.str(), "--release", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(s.served("client.exe"), "client 1");
  EXPECT_EQ(s.served("client.exe.publish.tmp"), "not a temporary");
  EXPECT_NE(s.served("manifest.txt").find(line("client.exe.publish.tmp", "not a temporary")), std::string::npos);
}

#ifndef _WIN32
TEST(QvnctlPublish, FollowsLinksToFilesAndFoldersWhenAsked) {
  publishSetup s;
  fs::create_symlink("../client.exe", fsPath(s.game.file("data/client-link.exe")));
  fs::create_symlink("maps", fsPath(s.game.file("data/maps-link")));
  const result r = publish({s.game.str(), s.out.str(), "--release", "1", "--follow-links"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(s.served("data/client-link.exe"), "client 1");
  EXPECT_EQ(s.served("data/maps-link/a.map"), "map a");
}
#endif

// The cp -al flow: a release started from hard links to the last one shares
// every file that did not change with it, index and time included.
TEST(QvnctlPublish, AnUnchangedFileKeepsItsLinkToTheLastReleaseAndItsTime) {
  publishSetup s;
  put(s.game.str(), "data/big.pak", bytesOf(size_t{2} << 20, 'a'));
  put(s.game.str(), "data/changes.pak", bytesOf(size_t{2} << 20, 'b'));
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);
  TempDir next;
  linkTree(s.out.str(), next.str());
  const auto before = snapshot(next.str());
  const auto old = [&](const std::string& p) { return fsPath(localPath(s.root(), p)); };
  const auto now = [&](const std::string& p) { return fsPath(localPath(next.str() + "/downloads/client", p)); };
  // Same size, one byte changed at the end.
  std::string changed = bytesOf(size_t{2} << 20, 'b');
  changed.back() ^= 1;
  put(s.game.str(), "data/changes.pak", changed);
  // A served copy written after its manifest is not what the manifest says,
  // whatever its size.
  ASSERT_TRUE(platform::removeFile(now("data/old.pack").string()));
  put(next.str() + "/downloads/client", "data/old.pack", "spoilt!!");
  fs::last_write_time(now("data/old.pack"), fs::last_write_time(now("manifest.txt")) + std::chrono::seconds(1));

  const result r = publish({s.game.str(), next.str(), "--release", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::readFile(now("data/old.pack").string()), "old pack");
  for (const char* kept : {"client.exe", "data/maps/a.map", "data/big.pak", "data/big.pak.qvnblocks"}) {
    SCOPED_TRACE(kept);
    EXPECT_TRUE(fs::equivalent(old(kept), now(kept)));
    const auto was = std::ranges::find(before, "downloads/client/" + std::string(kept), &treeEntry::path);
    ASSERT_NE(was, before.end());
    EXPECT_EQ(fs::last_write_time(now(kept)), was->modified);
  }
  EXPECT_FALSE(fs::equivalent(old("data/changes.pak"), now("data/changes.pak")));
  EXPECT_EQ(test::readFile(now("data/changes.pak").string()), changed);
  EXPECT_EQ(test::readFile(old("data/changes.pak").string()), bytesOf(size_t{2} << 20, 'b'));
}

// The game files publish opened, each once by its path under the game folder.
class gameReads {
 public:
  explicit gameReads(std::string gameDir) {
    std::lock_guard lock(mu_);
    game_ = slashed(std::move(gameDir) + "/");
    reads_.clear();
    opened_ = 0;
    platform::observeFileEvents(observe);
  }
  ~gameReads() { platform::observeFileEvents(nullptr); }
  std::vector<std::string> reads() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> sorted = reads_;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
  }
  size_t opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  static void observe(const platform::fileEvent& e) {
    if (e.what != platform::fileEvent::kind::opened) return;
    std::lock_guard lock(mu_);
    ++opened_;
    const std::string path = slashed(std::string(e.path));
    if (path.starts_with(game_)) reads_.push_back(path.substr(game_.size()));
  }
  // Windows names the same file with either separator.
  static std::string slashed(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
  }
  static inline std::mutex mu_;
  static inline std::string game_;
  static inline std::vector<std::string> reads_;
  static inline size_t opened_ = 0;
};

// What publish remembers lives in the test's own folder and is trusted at once.
struct rememberedHere {
  rememberedHere() { ctl::setPublishMemoryForTests(records.str(), std::chrono::seconds(0)); }
  ~rememberedHere() { ctl::setPublishMemoryForTests({}, std::chrono::seconds(2)); }
  TempDir records;
};

// Rewrites a game file in place with bytes of the same size and gives it back
// its time, until the system has moved its change time (a write within one
// tick of the clock keeps it).
void rewriteKeepingSizeAndTime(const std::string& file, const std::string& bytes) {
  const auto was = platform::fileIdentity(file);
  ASSERT_TRUE(was);
  ASSERT_EQ(was->size, bytes.size());
  const auto time = fs::last_write_time(fsPath(file));
  for (;;) {
    test::writeFile(file, bytes);
    fs::last_write_time(fsPath(file), time);
    const auto now = platform::fileIdentity(file);
    ASSERT_TRUE(now);
    ASSERT_EQ(now->modified, was->modified);
    if (now->changed != was->changed) return;
  }
}

// A release started from links to the last one reads only the game files that
// changed since publish last read them.
TEST(QvnctlPublish, ReadsAgainOnlyWhatChangedSinceItWasRead) {
  const std::vector<std::string> all = {"client.exe", "data/maps/a.map", "data/old.pack"};
  struct Case {
    const char* name;
    std::function<void(publishSetup&, const std::string& records)> between;
    std::vector<std::string> args;
    std::vector<std::string> read;
  };
  const std::vector<Case> cases = {
      {"nothing changed", {}, {}, {}},
      {"a file rewritten with its size and its time",
       [](publishSetup& s, const std::string&) { rewriteKeepingSizeAndTime(s.game.file("client.exe"), "client 2"); },
       {}, {"client.exe"}},
      {"every file read when asked", {}, {"--rehash"}, all},
      {"a record that is not ours",
       [](publishSetup&, const std::string& records) {
         for (const auto& e : fs::recursive_directory_iterator(fsPath(records)))
           if (e.is_regular_file()) test::writeFile(e.path().string(), "qvnctl publish memory 1\n1 2 3 4 5 6\tx\n");
       },
       {}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rememberedHere remembered;
    publishSetup s;
    // Whole seconds, which every system's call sets back exactly.
    for (const std::string& p : all) {
      const fs::path file = fsPath(s.game.file(p));
      fs::last_write_time(file, std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)));
    }
    ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);
    TempDir next;
    linkTree(s.out.str(), next.str());
    if (c.between) c.between(s, remembered.records.str());
    std::vector<std::string> args = {s.game.str(), next.str(), "--release", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const gameReads watch(s.game.str());
    const result r = publish(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(watch.opened(), 0u);  // the observer saw publish's own files
    EXPECT_EQ(watch.reads(), c.read);
    const std::string manifest = test::readFile(next.file("downloads/client/manifest.txt"));
    for (const std::string& p : all) {
      SCOPED_TRACE(p);
      const std::string bytes = test::readFile(s.game.file(p));
      EXPECT_EQ(test::readFile(localPath(next.str() + "/downloads/client", p)), bytes);
      EXPECT_NE(manifest.find(line(p, bytes)), std::string::npos);
    }
  }
}

// A publish cut part way, and its retry with the same release number.
TEST(QvnctlPublish, ACutPublishLeavesTheLastManifestServedAndIsRetried) {
  for (const char* cutBefore : {"files", "signature", "manifest"}) {
    SCOPED_TRACE(cutBefore);
    publishSetup s;
    const std::string key = s.key("publisher.pem");
    ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "7", "--sign", key}).code, 0);
    const std::string manifest7 = s.served("manifest.txt");
    put(s.game.str(), "client.exe", "client 8");

    std::ostringstream o, e;
    const std::vector<std::string> args{s.game.str(), s.out.str(), "--release", "8", "--sign", key};
    const int code = ctl::publishCommand(args, o, e, [&](std::string_view step) -> Status {
      if (step == cutBefore) return fail("the disk is full");
      return {};
    });
    EXPECT_EQ(code, 1);
    EXPECT_NE(e.str().find("the disk is full"), std::string::npos) << e.str();
    EXPECT_EQ(s.served("manifest.txt"), manifest7);
    EXPECT_FALSE(fs::exists(fsPath(s.out.file(".qvnctl-publish"))));

    const result retry = publish(args);
    ASSERT_EQ(retry.code, 0) << retry.err;
    const auto header = checkSignedManifest(publisherKeys{sign::readPublicKeyPem(kPublisherPub).value()}, s.served("manifest.txt"),
                                            s.served("manifest.txt.sig"), 8);
    ASSERT_TRUE(header) << header.error().error.text();
    EXPECT_EQ(s.served("client.exe"), "client 8");
  }
}

// A manifest that its signature does not verify (a publish by a tool that
// moved the manifest first, cut before the signature) may be published again
// under its number; one that verifies may not.
TEST(QvnctlPublish, TheSameReleaseAgainOnlyWhenItsSignatureDoesNotFit) {
  for (const bool stale : {true, false}) {
    SCOPED_TRACE(stale);
    publishSetup s;
    const std::string key = s.key("publisher.pem");
    ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "7", "--sign", key}).code, 0);
    const std::string signature7 = s.served("manifest.txt.sig");
    put(s.game.str(), "client.exe", "client 8");
    ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "8", "--sign", key}).code, 0);
    if (stale) test::writeFile(localPath(s.root(), "manifest.txt.sig"), signature7);
    const result r = publish({s.game.str(), s.out.str(), "--release", "8", "--sign", key});
    EXPECT_EQ(r.code, stale ? 0 : 1) << r.err;
  }
}

TEST(QvnctlPublish, ADryRunSaysWhatItWouldWriteKeepAndRemoveAndWritesNothing) {
  publishSetup s;
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1", "--sign", s.key("publisher.pem")}).code, 0);
  put(s.game.str(), "client.exe", "client 2");
  put(s.game.str(), "data/new.pak", "new");
  ASSERT_TRUE(platform::removeFile(localPath(s.game.str(), "data/old.pack")));
  const auto before = snapshot(s.out.str());
  const result r = publish({s.game.str(), s.out.str(), "--release", "2", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "write\tclient.exe\n"
            "keep\tdata/maps/a.map\n"
            "write\tdata/new.pak\n"
            "write\tmanifest.txt\n"
            "remove\tmanifest.txt.sig\n"
            "remove\tdata/old.pack\n"
            "dry run of release 2: nothing written\n");
  EXPECT_EQ(snapshot(s.out.str()), before);
}

// A file of the last release that became a folder, and a folder that became
// a file, in a release started from links to the last one.
TEST(QvnctlPublish, ReplacesWhatStandsInTheWayOfANewFile) {
  publishSetup s;
  put(s.game.str(), "data/x", "x was a file");
  put(s.game.str(), "data/y/inner", "y was a folder");
  ASSERT_EQ(publish({s.game.str(), s.out.str(), "--release", "1"}).code, 0);
  TempDir next;
  linkTree(s.out.str(), next.str());
  fs::remove_all(fsPath(s.game.file("data/x")));
  fs::remove_all(fsPath(s.game.file("data/y")));
  put(s.game.str(), "data/x/inner", "x is a folder");
  put(s.game.str(), "data/y", "y is a file");

  const result r = publish({s.game.str(), next.str(), "--release", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = next.str() + "/downloads/client";
  EXPECT_EQ(test::readFile(localPath(root, "data/x/inner")), "x is a folder");
  EXPECT_EQ(test::readFile(localPath(root, "data/y")), "y is a file");
  EXPECT_EQ(s.served("data/x"), "x was a file");
  EXPECT_EQ(s.served("data/y/inner"), "y was a folder");
}

TEST(QvnctlPublish, FindsAPrivateKeysFirstLineWhereverTheStreamIsCut) {
  const std::string filler(3000, 'x');
  struct Case {
    std::string bytes;
    bool key;
  } cases[] = {
      {"-----BEGIN PRIVATE KEY-----\n", true},
      {filler + "-----BEGIN EC PRIVATE KEY-----\n" + filler, true},
      {"x-----BEGIN ENCRYPTED PRIVATE KEY-----\n", true},
      {"-----BEGIN RSA PRIVATE KEY-----\r\nMIIE", true},
      // The words as a program holds them (the key reader's own string).
      {filler + std::string("-----BEGIN ENCRYPTED PRIVATE KEY-----\0", 38) + filler, false},
      {filler + "-----BEGIN PUBLIC KEY-----\n" + filler, false},
      {"-----BEGIN CERTIFICATE-----\n-----END PRIVATE KEY-----\n", false},
      {"-----BEGIN EC PRIVATE KEY----\n", false},
      {filler + "----- BEGIN PRIVATE KEY -----", false},
  };
  for (const Case& c : cases) {
    // Whole, and cut at every place into two pieces and into pieces of 1 to 7 bytes.
    for (size_t piece = 0; piece <= 7; ++piece) {
      SCOPED_TRACE(c.bytes.substr(c.bytes.size() > 40 ? c.bytes.size() - 40 : 0) + " in pieces of " + std::to_string(piece));
      ctl::privateKeyMarkerScan scan;
      if (piece == 0) {
        scan.feed(c.bytes);
      } else {
        for (size_t at = 0; at < c.bytes.size(); at += piece) scan.feed(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(scan.found(), c.key);
    }
    for (size_t cut = 0; cut < c.bytes.size(); cut += (cut + 64 < filler.size() || cut > filler.size() + 64) ? 61 : 1) {
      ctl::privateKeyMarkerScan scan;
      scan.feed(std::string_view(c.bytes).substr(0, cut));
      scan.feed(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(scan.found(), c.key) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace qvn
