// Without DPAPI, a secret box (XSalsa20-Poly1305) under a random key that only
// the user can read: the key file lives in the user's configuration folder,
// owner-only, and is made once per user. The protected form is the nonce
// followed by the box.
//
// Owner-only is checked on every use, not only at birth. A folder that others
// may look into is closed again: it is ours, and its names are no secret. A
// key that others could read (or write, or that is not the user's own) may
// already have been copied, so it is never used again: a new key replaces it,
// and what the old one protected must be protected anew (for the launcher,
// one more login with the password).
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/path.h"
#include "config/dpapi.h"
#include "platform/files.h"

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

// Group and others: the bits an owner-only file or folder never has.
constexpr mode_t kOthersBits = 077;

// Our own folder, opened to others by hand, a copy or a restore: closed again.
void closeFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & kOthersBits) != 0) {
    (void)::chmod(folder.c_str(), 0700);  // should this fail, the key's own check still holds
  }
}

// A key file is one of three: readable (key), missing or unreadable (error),
// or exposed: there and whole, but others could read or change it.
struct keyRead {
  Result<tokenKey> key = fail("no key");
  bool exposed = false;
};

keyRead readKey(const std::string& keyPath) {
  keyRead r;
  const int fd = ::open(keyPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.key = fail(wrap("read " + keyPath, platform::lastSystemError()));
    return r;
  }
  // The mode of the file read, not of whatever has the name a moment later.
  struct stat st {};
  tokenKey key;
  size_t got = 0;
  bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.bytes.size());
  while (whole && got < key.bytes.size()) {
    const ssize_t n = ::read(fd, key.bytes.data() + got, key.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!whole) {
    r.key = fail(keyPath + ": not a token key");
  } else if (st.st_uid != ::geteuid() || (st.st_mode & kOthersBits) != 0) {
    r.exposed = true;
    r.key = fail(keyPath + ": others could read or change it");
  } else {
    r.key = std::move(key);
  }
  return r;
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

// Writes a new key under a private name, then gives it keyPath. A new key is
// linked there, which never replaces a key that is there: of two processes
// racing, the first link wins, and nobody ever sees a half-written key. A
// retired key is replaced by a rename.
Status writeNewKey(const std::string& keyPath, bool replace) {
  if (auto made = platform::makeDirectories(path::directoryOf(keyPath), 0700); !made) return made;
  std::string temp = keyPath + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // owner read and write only
  if (fd < 0) return fail(platform::lastSystemError());
  tokenKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  Status status = writeAndSync(fd, key);
  ::close(fd);
  if (status && replace) {
    if (::rename(temp.c_str(), keyPath.c_str()) == 0) return status;
    status = fail(platform::lastSystemError());
  } else if (status && ::link(temp.c_str(), keyPath.c_str()) != 0 && errno != EEXIST) {
    status = fail(platform::lastSystemError());
  }
  ::unlink(temp.c_str());
  return status;
}

Result<tokenKey> userKey(bool createMissing) {
  if (sodium_init() < 0) return fail("libsodium cannot start");
  auto folder = configFolder();
  if (!folder) return fail(std::move(folder.error()));
  const std::string keyFolder = path::join(*folder, "quorvane");
  const std::string keyPath = path::join(keyFolder, "token.key");
  closeFolder(keyFolder);
  keyRead read = readKey(keyPath);
  if (read.exposed) {
    if (auto replaced = writeNewKey(keyPath, /*replace=*/true); !replaced) {
      return fail(wrap("replace " + keyPath + ", which others could read or change", std::move(replaced.error())));
    }
    if (!createMissing) {
      return fail(keyPath + ": others could read or change it, so a new key replaced it; "
                            "what the old key protected must be protected again");
    }
    return std::move(readKey(keyPath).key);
  }
  if (read.key || !createMissing || !platform::isNotFound(read.key.error())) return std::move(read.key);
  if (auto created = writeNewKey(keyPath, /*replace=*/false); !created) {
    return fail(wrap("create " + keyPath, std::move(created.error())));
  }
  // Read back whichever key won the link.
  return std::move(readKey(keyPath).key);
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
