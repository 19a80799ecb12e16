// The native protection: its per-user key file and what binds data to it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "config/dpapi.h"
#include "keyfolder.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::string_literals;
using test::orThrow;
using test::readFile;
using test::TempDir;
using test::writeFile;

// gtest builds a new fixture object for each test, so each test has its own keyFolder. The first
// test counts on this when it asserts that no key file exists yet.
class DpapiSodium : public ::testing::Test {
 protected:
  test::keyFolder keys;
};

// Gives the permission bits alone: st_mode also carries the file type, so without the mask a
// comparison with 0600 or 0700 could not hold. A failed stat throws, so that a missing file is not
// mistaken for one of mode 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
  return st.st_mode & 07777;
}

TEST_F(DpapiSodium, KeyIsMadeOnFirstUseOwnerOnly) {
  ASSERT_FALSE(platform::fileStatus(keys.keyFile())) << "a fresh folder has no key";
  // The text is 54 bytes long, more than the 40 of nonce and tag, so it is not refused for its
  // length. Without a key the call must fail, and it must not make one on the way.
  EXPECT_FALSE(dpapiDecrypt("something protected elsewhere, long enough to be a box"));
  EXPECT_FALSE(dpapiEncrypt(""));
  EXPECT_FALSE(platform::fileStatus(keys.keyFile())) << "only protecting makes a key";

  const mode_t mask = ::umask(0);  // the widest umask: the modes come from the code alone
  const auto sealed = dpapiEncrypt("bob\0token"s);
  ::umask(mask);
  // The umask belongs to the whole process. It is back in place before the first ASSERT, which
  // returns from the test on failure and would otherwise leave 0 behind for the tests that follow.
  ASSERT_TRUE(sealed) << sealed.error().text();
  EXPECT_EQ(readFile(keys.keyFile()).size(), size_t{crypto_secretbox_KEYBYTES});
  EXPECT_EQ(modeOf(keys.keyFile()), 0600u);
  EXPECT_EQ(modeOf(path::directoryOf(keys.keyFile())), 0700u);
  // The whole listing is compared, so a temporary file left beside the key fails the test as well.
  EXPECT_EQ(orThrow(platform::listDirectory(path::directoryOf(keys.keyFile())), "list"),
            std::vector<std::string>{"token.key"});
}

TEST_F(DpapiSodium, SealsWithTheKeyFileNonceFirst) {
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  // Gives 32 different byte values, 1, 8, 15 up to 218, so a key read in the wrong order or only
  // in part cannot open the box below.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 7 + 1);
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(keys.keyFile()), 0700));
  writeFile(keys.keyFile(), key);
  // The mode has to be exact: a key file that group or others can access is replaced on use, and
  // the box would then be sealed with a key this test does not know.
  ASSERT_EQ(::chmod(keys.keyFile().c_str(), 0600), 0);

  const std::string input = "bob\0token"s;
  const std::string sealed = orThrow(dpapiEncrypt(input), "protect");
  // For the 9 bytes of input this is 24 + 16 + 9 = 49: nothing is stored besides nonce, tag and
  // ciphertext.
  ASSERT_EQ(sealed.size(), crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + input.size());
  std::string opened(input.size(), '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  // Opens the box with libsodium itself instead of dpapiDecrypt, so a mistake made alike in both
  // directions would still show. Bytes 0 to 23 are the nonce, and tag and ciphertext start at byte
  // 24. The call returns 0 only when the tag matches.
  ASSERT_EQ(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()),
                                       nonce + crypto_secretbox_NONCEBYTES, sealed.size() - crypto_secretbox_NONCEBYTES,
                                       nonce, reinterpret_cast<const unsigned char*>(key.data())),
            0);
  EXPECT_EQ(opened, input);
  EXPECT_EQ(readFile(keys.keyFile()), key) << "an existing key is never replaced";
  // Key and input are the same in both calls, so equal results would mean that a nonce was used
  // twice.
  EXPECT_NE(sealed, orThrow(dpapiEncrypt(input), "protect again")) << "every box has its own nonce";
}

TEST_F(DpapiSodium, AnotherUsersKeyCannotOpen) {
  const std::string sealed = orThrow(dpapiEncrypt("bob\0token"s), "protect");
  // Kept because use() moves the fixture to another folder, and the end of the test has to come
  // back to this one.
  const std::string first = keys.configHome();

  TempDir otherHome;
  keys.use(otherHome.str());
  // This must run before anything is protected in the second folder, since protecting makes a key
  // there. As long as none exists, the error is the missing key file and not a failed box.
  const auto withoutKey = dpapiDecrypt(sealed);
  ASSERT_FALSE(withoutKey);
  EXPECT_TRUE(withoutKey.error().text().starts_with("unprotect: ")) << withoutKey.error().text();
  EXPECT_TRUE(platform::isNotFound(withoutKey.error())) << withoutKey.error().text();

  (void)orThrow(dpapiEncrypt("makes this user's key"), "protect");
  // The same data now meets a key that exists but differs, so the reason changes from "not found"
  // to the box not opening.
  const auto otherKey = dpapiDecrypt(sealed);
  ASSERT_FALSE(otherKey);
  EXPECT_EQ(otherKey.error().text(), "unprotect: data damaged or protected under another key");

  // Neither the failed attempts nor the second key may have touched the first folder: its key
  // still opens the data.
  keys.use(first);
  EXPECT_EQ(orThrow(dpapiDecrypt(sealed), "unprotect with the first key"), "bob\0token"s);
}

TEST_F(DpapiSodium, DataShorterThanNonceAndTagFailsUnderAnExistingKey) {
  // Protecting first makes the key, so a missing key file cannot be what fails in the loop.
  const std::string sealed = orThrow(dpapiEncrypt("bob\0token"s), "protect");
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Runs from 1 to 39 bytes, as nonce and tag take 24 + 16 = 40. Length 0 is left out because
  // empty input has an error of its own, "empty data".
  for (size_t n = 1; n < kOverhead; ++n) {
    SCOPED_TRACE(n);
    const auto got = dpapiDecrypt(sealed.substr(0, n));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "unprotect: data too short");
  }
  // Nonce and tag alone: an empty box, which this key did not seal.
  const auto bare = dpapiDecrypt(sealed.substr(0, kOverhead));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text(), "unprotect: data damaged or protected under another key");
}

TEST_F(DpapiSodium, AFolderOthersCanEnterIsClosedAndItsKeyKept) {
  const std::string sealed = orThrow(dpapiEncrypt("bob\0token"s), "protect");
  const std::string folder = path::directoryOf(keys.keyFile());
  const std::string key = readFile(keys.keyFile());
  // Only the folder is opened up; the key file keeps its mode 0600. That is why the key may stay
  // in use here, unlike one whose own mode lets others in.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(orThrow(dpapiDecrypt(sealed), "unprotect"), "bob\0token"s);
  // Unprotecting alone is enough to close the folder again; no new key has to be written for it.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(readFile(keys.keyFile()), key);

  // Also when the folder was there, open, before any key.
  TempDir fresh;
  keys.use(fresh.str());
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(keys.keyFile()), 0777));
  // The mode given to makeDirectories is subject to the umask, so 0777 may arrive as 0755. The
  // chmod makes the folder open to everyone whatever the umask is.
  ASSERT_EQ(::chmod(path::directoryOf(keys.keyFile()).c_str(), 0777), 0);
  (void)orThrow(dpapiEncrypt("x"), "protect");
  EXPECT_EQ(modeOf(path::directoryOf(keys.keyFile())), 0700u);
  EXPECT_EQ(modeOf(keys.keyFile()), 0600u);
}

TEST_F(DpapiSodium, AKeyOthersCouldReadOrChangeIsReplacedNeverUsed) {
  // Group or others with any access: the key may have been copied (or, when
  // writable, swapped for one somebody knows).
  for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0660}) {
    // The modes give group or others read or write access, singly and together. One such bit is
    // enough to condemn the key.
    SCOPED_TRACE(mode);
    // Either call may be the first to find the exposed key, so both have to replace it. They
    // differ in what the caller gets: an error from unprotecting, a normal result from protecting.
    for (const bool unprotectFirst : {true, false}) {
      SCOPED_TRACE(unprotectFirst ? "unprotect first" : "protect first");
      // A new home for each combination, so that every round starts without a key and the one made
      // in it is the one exposed.
      TempDir home;
      keys.use(home.str());
      const std::string sealed = orThrow(dpapiEncrypt("bob\0token"s), "protect");
      const std::string exposed = readFile(keys.keyFile());
      ASSERT_EQ(::chmod(keys.keyFile().c_str(), mode), 0);

      if (unprotectFirst) {
        // The call fails and still changes the disk: the exposed key is replaced before the error
        // returns, as the checks after the branch show.
        const auto opened = dpapiDecrypt(sealed);
        ASSERT_FALSE(opened) << "opened with a key others could read";
        EXPECT_EQ(opened.error().text(), "unprotect: " + keys.keyFile() +
                                             ": others could read or change it, so a new key replaced it; "
                                             "what the old key protected must be protected again");
      } else {
        // Protecting needs no old key, so it goes through with the new one, and its result must
        // open again at once.
        const std::string resealed = orThrow(dpapiEncrypt("bob\0token"s), "protect under a new key");
        EXPECT_EQ(orThrow(dpapiDecrypt(resealed), "unprotect"), "bob\0token"s);
      }
      EXPECT_NE(readFile(keys.keyFile()), exposed);
      EXPECT_EQ(modeOf(keys.keyFile()), 0600u);
      EXPECT_EQ(orThrow(platform::listDirectory(path::directoryOf(keys.keyFile())), "list"),
                std::vector<std::string>{"token.key"});
      // The long message belongs to the call that replaces the key. From then on the old data
      // simply meets a different key and gets the ordinary error.
      const auto old = dpapiDecrypt(sealed);
      ASSERT_FALSE(old);
      EXPECT_EQ(old.error().text(), "unprotect: data damaged or protected under another key");
    }
  }
}

TEST_F(DpapiSodium, DamagedKeyFileIsAnErrorNotReplaced) {
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(keys.keyFile()), 0700));
  // These 5 bytes cannot be a key, which has 32. The file must survive the failed call unchanged,
  // where a key open to others would be replaced.
  writeFile(keys.keyFile(), "short");
  const auto sealed = dpapiEncrypt("bob\0token"s);
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().text().starts_with("protect: ")) << sealed.error().text();
  EXPECT_EQ(readFile(keys.keyFile()), "short");
}

TEST_F(DpapiSodium, ConfigFolderFallsBackToHome) {
  // Unset, empty and relative values are all treated as if XDG_CONFIG_HOME gave no folder, so the
  // key goes below HOME/.config.
  const std::optional<std::string> notAbsolute[] = {std::nullopt, "", "relative/config"};
  for (const auto& xdg : notAbsolute) {
    SCOPED_TRACE(xdg.value_or("(unset)"));
    TempDir home;
    // Both variables are set inside the loop, after the fixture has chosen its folder, and so take
    // precedence over it for this round.
    test::scopedEnv homeVar("HOME", home.str());
    test::scopedEnv xdgVar("XDG_CONFIG_HOME", xdg);
    EXPECT_TRUE(dpapiEncrypt("x"));
    EXPECT_TRUE(platform::fileStatus(path::join(home.str(), ".config/quorvane/token.key")));
  }
  // Three keys were made by now, and none of them may have landed in the fixture's folder.
  EXPECT_FALSE(platform::fileStatus(keys.keyFile())) << "the test's own folder was out of effect";
}

TEST_F(DpapiSodium, RacingFirstUsesEndWithOneKey) {
  constexpr int kThreads = 8;
  // Every element starts as a failure, so a thread that never stored its result is reported. Each
  // thread writes only the element of its own index, which is why no lock is needed.
  std::vector<Result<std::string>> sealed(kThreads, fail("not run"));
  // Holds the threads until all eight have arrived, so that their first uses of the missing key
  // overlap as much as possible.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      sealed[i] = dpapiEncrypt("token " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  // Every box opens under the one key that is left: nobody sealed with a key
  // that lost the race.
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(sealed[i]) << sealed[i].error().text();
    EXPECT_EQ(orThrow(dpapiDecrypt(*sealed[i]), "unprotect"), "token " + std::to_string(i));
  }
  // Threads that lost the race must also have removed whatever they wrote on the way.
  EXPECT_EQ(orThrow(platform::listDirectory(path::directoryOf(keys.keyFile())), "list"),
            std::vector<std::string>{"token.key"});
}

}  // namespace
}  // namespace qvn
