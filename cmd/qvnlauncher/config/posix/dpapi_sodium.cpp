// Without DPAPI, a secret box (XSalsa20-Poly1305) under a random key that only
// the user can read: the key file lives in the user's configuration folder,
// owner-only, and is made once per user. The protected form is the nonce
// followed by the box.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/path.h"
#include "config/dpapi.h"
#include "platform/files.h"
#include "platform/wholefile.h"

namespace qvn {

namespace {

// Wiped when it goes out of scope, so the key does not linger in freed memory.
struct tokenKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~tokenKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// $XDG_CONFIG_HOME, which counts only when absolute, else ~/.config.
Result<std::string> configFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return path::join(home, ".config");
  return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

Result<tokenKey> readKey(const std::string& keyPath) {
  auto bytes = platform::readWholeFile(keyPath, crypto_secretbox_KEYBYTES);
  if (!bytes) return fail(wrap("read " + keyPath, std::move(bytes.error())));
  tokenKey key;
  const bool whole = bytes->size() == key.bytes.size();
  if (whole) std::memcpy(key.bytes.data(), bytes->data(), key.bytes.size());
  sodium_memzero(bytes->data(), bytes->size());
  if (!whole) return fail(keyPath + ": not a token key");
  return key;
}

Status writeAndSync(int fd, const tokenKey& key) {
  size_t done = 0;
  while (done < key.bytes.size()) {
    const ssize_t n = ::write(fd, key.bytes.data() + done, key.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(platform::lastSystemError());
    done += static_cast<size_t>(n);
  }
  // Durable before it gets its name: a key lost in a crash would leave every
  // saved token unreadable.
  if (::fsync(fd) != 0) return fail(platform::lastSystemError());
  return {};
}

// Writes a new key under a private name, then links it to keyPath, which
// never replaces a key that is there: of two processes racing, the first link
// wins, and nobody ever sees a half-written key.
Status createKey(const std::string& keyPath) {
  if (auto made = platform::makeDirectories(path::directoryOf(keyPath), 0700); !made) return made;
  std::string temp = keyPath + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // owner read and write only
  if (fd < 0) return fail(platform::lastSystemError());
  tokenKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  Status status = writeAndSync(fd, key);
  ::close(fd);
  if (status && ::link(temp.c_str(), keyPath.c_str()) != 0 && errno != EEXIST) status = fail(platform::lastSystemError());
  ::unlink(temp.c_str());
  return status;
}

Result<tokenKey> userKey(bool createMissing) {
  if (sodium_init() < 0) return fail("libsodium cannot start");
  auto folder = configFolder();
  if (!folder) return fail(std::move(folder.error()));
  const std::string keyPath = path::join(path::join(*folder, "quorvane"), "token.key");
  auto key = readKey(keyPath);
  if (key || !createMissing || !platform::isNotFound(key.error())) return key;
  if (auto created = createKey(keyPath); !created) return fail(wrap("create " + keyPath, std::move(created.error())));
  // Read back whichever key won the link.
  return readKey(keyPath);
}

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<std::string> dpapiEncrypt(std::string_view data) {
  if (data.empty()) return fail("empty data");
  auto key = userKey(/*createMissing=*/true);
  if (!key) return fail(wrap("protect", std::move(key.error())));
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + data.size(), '\0');
  unsigned char* nonce = bytesOf(out);
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytesOf(data), data.size(), nonce, key->bytes.data());
  return out;
}

Result<std::string> dpapiDecrypt(std::string_view data) {
  if (data.empty()) return fail("empty data");
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (data.size() < kOverhead) return fail(wrap("unprotect", Error("data too short")));
  auto key = userKey(/*createMissing=*/false);
  if (!key) return fail(wrap("unprotect", std::move(key.error())));
  std::string out(data.size() - kOverhead, '\0');
  const unsigned char* nonce = bytesOf(data);
  if (crypto_secretbox_open_easy(bytesOf(out), nonce + crypto_secretbox_NONCEBYTES,
                                 data.size() - crypto_secretbox_NONCEBYTES, nonce, key->bytes.data()) != 0) {
    return fail(wrap("unprotect", Error("data damaged or protected under another key")));
  }
  return out;
}

}  // namespace qvn
