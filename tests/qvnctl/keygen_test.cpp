// qvnctl keygen: a key pair whose private half only its owner can read, that
// never replaces a key, and that publish signs with, locked or not.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/files.h"
#include "testsupport.h"
#include "keys/lockedkeys.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

using test::TempDir;

struct result {
  int code;
  std::string out, err;
};

result qvnctl(std::vector<std::string> args) {
  args.insert(args.begin(), "qvnctl");
  std::istringstream in;
  std::ostringstream o, e;
  const int code = ctl::runQvnctl(args, in, o, e);
  return {code, o.str(), e.str()};
}

struct keySetup {
  keySetup() {
    test::writeFile(game.file("client.exe"), "client 1");
    test::writeFile(keys.file("pass.txt"), "correct horse\n");
    test::writeFile(keys.file("wrong.txt"), "wrong horse\n");
  }
  result publishWith(std::vector<std::string> extra) {
    std::vector<std::string> args{"publish", game.str(), out.str(), "--release", std::to_string(++release)};
    args.insert(args.end(), extra.begin(), extra.end());
    return qvnctl(args);
  }
  TempDir game, out, keys;
  int release = 0;
};

#ifdef _WIN32
// Whether the file's access list lets the current user in and nobody else but
// the system itself. (Wine shows a file's rights as its POSIX mode maps them,
// with the system's own entry; Windows keeps the list the file was made with.)
bool grantsTheUserAlone(const std::string& file) {
  const std::wstring name = win32::widen(file);
  DWORD size = 0;
  (void)GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  if (size == 0 || !GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || !present || acl == nullptr)
    return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  std::vector<BYTE> user(256);
  DWORD got = 0;
  const bool read = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &got);
  CloseHandle(token);
  if (!read) return false;
  const PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  bool selfIn = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return false;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (EqualSid(sid, self)) {
      selfIn = true;
    } else if (!IsWellKnownSid(sid, WinLocalSystemSid)) {
      return false;
    }
  }
  return selfIn;
}
#endif

TEST(QvnctlKeygen, WritesAnOwnerOnlyKeyThatSignsWhatVerifyAccepts) {
  keySetup s;
  const result made = qvnctl({"keygen", s.keys.file("primary.pem")});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.out.find("QVN_UPDATE_PUBLIC_KEY"), std::string::npos) << made.out;
#ifndef _WIN32
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(s.keys.file("primary.pem")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#else
  EXPECT_TRUE(grantsTheUserAlone(s.keys.file("primary.pem")));
#endif
  EXPECT_NE(test::readFile(s.keys.file("primary.pub.pem")).find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  const result published = s.publishWith({"--sign", s.keys.file("primary.pem")});
  ASSERT_EQ(published.code, 0) << published.err;
  EXPECT_NE(published.out.find(", signed"), std::string::npos);
  const result verified = qvnctl({"verify", s.out.str(), "--public-key", s.keys.file("primary.pub.pem")});
  EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
}

TEST(QvnctlKeygen, AnEncryptedKeySignsOnlyWithItsPassphrase) {
  keySetup s;
  const result made = qvnctl({"keygen", s.keys.file("locked.pem"), "--passphrase-file", s.keys.file("pass.txt")});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string pem = test::readFile(s.keys.file("locked.pem"));
  EXPECT_NE(pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos) << pem;
  const struct {
    const char* name;
    std::string passphraseFile;
    int code;
    const char* says;
  } cases[] = {
      {"the right passphrase", s.keys.file("pass.txt"), 0, ", signed"},
      {"a wrong passphrase", s.keys.file("wrong.txt"), 1, "the passphrase is wrong"},
      {"no passphrase file", s.keys.file("none.txt"), 1, "none.txt"},
  };
  for (const auto& c : cases) {
    const result r = s.publishWith({"--sign", s.keys.file("locked.pem"), "--passphrase-file", c.passphraseFile});
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << ": " << r.out << r.err;
  }
}

TEST(QvnctlKeygen, AKeyLockedByOpensslSignsWithItsPassphraseOnly) {
  keySetup s;
  test::writeFile(s.keys.file("openssl-pass.txt"), std::string(test::kLockedPassphrase) + "\n");
  test::writeFile(s.keys.file("publisher.pub.pem"), std::string(test::kPublisherPub));
  const struct {
    const char* name;
    std::string_view pem;
  } keys[] = {
      {"AES-256, HMAC-SHA256", test::kLockedAes256Sha256},
      {"AES-128, HMAC-SHA1", test::kLockedAes128Sha1},
      {"AES-192, 100000 rounds", test::kLockedAes192Iter100000},
  };
  for (const auto& k : keys) {
    test::writeFile(s.keys.file("locked.pem"), std::string(k.pem));
    namespace fs = std::filesystem;
    fs::permissions(s.keys.file("locked.pem"), fs::perms::owner_read | fs::perms::owner_write);
    const result right =
        s.publishWith({"--sign", s.keys.file("locked.pem"), "--passphrase-file", s.keys.file("openssl-pass.txt")});
    EXPECT_EQ(right.code, 0) << k.name << ": " << right.err;
    const result verified = qvnctl({"verify", s.out.str(), "--public-key", s.keys.file("publisher.pub.pem")});
    EXPECT_EQ(verified.code, 0) << k.name << ": " << verified.out << verified.err;
    const result wrong =
        s.publishWith({"--sign", s.keys.file("locked.pem"), "--passphrase-file", s.keys.file("wrong.txt")});
    EXPECT_NE(wrong.err.find("the passphrase is wrong"), std::string::npos) << k.name << ": " << wrong.err;
  }
}


#ifdef _WIN32
TEST(QvnctlKeygen, OnWindowsTheOldOpensslLockSaysHowToConvertIt) {
  keySetup s;
  test::writeFile(s.keys.file("legacy.pem"), std::string(test::kPublisherEncrypted));
  const result r = s.publishWith({"--sign", s.keys.file("legacy.pem"), "--passphrase-file", s.keys.file("pass.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("openssl pkcs8 -topk8"), std::string::npos) << r.err;
  EXPECT_FALSE(platform::fileStatus(s.out.file("downloads/client/manifest.txt")));
}
#endif

TEST(QvnctlKeygen, NeverReplacesAKey) {
  for (const char* taken : {"key.pem", "key.pub.pem"}) {
    keySetup s;
    test::writeFile(s.keys.file(taken), "kept");
    const result r = qvnctl({"keygen", s.keys.file("key.pem")});
    EXPECT_EQ(r.code, 1) << taken;
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << taken << ": " << r.err;
    EXPECT_EQ(test::readFile(s.keys.file(taken)), "kept") << taken;
    const std::string other = std::string(taken) == "key.pem" ? "key.pub.pem" : "key.pem";
    EXPECT_FALSE(platform::fileStatus(s.keys.file(other))) << taken;
  }
}

}  // namespace
}  // namespace qvn
