/*
 * Makes P-256 key pairs as PEM text, rewrites an encrypted private key as plain PKCS #8, and reads
 * a passphrase from the terminal. Making and decrypting a key share one writer, which encrypts
 * only when it is handed a passphrase. OpenSSL objects are held by unique_ptr, so early returns
 * free them, and PEM output is gathered in memory BIOs.
 */
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/keyfile.h"

namespace qvn::platform {

namespace {

struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using bio = std::unique_ptr<BIO, BioFree>;
using pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The pointer leads into the BIO's own buffer, so the bytes are copied out while the BIO still
// lives.
std::string drained(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// The key as PKCS #8 PEM; encrypted when a passphrase is given.
Result<std::string> pkcs8Pem(EVP_PKEY* key, std::optional<std::string_view> passphrase) {
  bio out(BIO_new(BIO_s_mem()));
  if (!out) return fail("private key: out of memory");
  const EVP_CIPHER* cipher = passphrase ? EVP_aes_256_cbc() : nullptr;
  std::string pass(passphrase.value_or(""));
  // A null cipher makes OpenSSL write the key unencrypted.
  const int written = PEM_write_bio_PKCS8PrivateKey(out.get(), key, cipher, passphrase ? pass.data() : nullptr,
                                                    static_cast<int>(pass.size()), nullptr, nullptr);
  // Wiped before the result is checked, so that the copy is erased after a failed write too.
  OPENSSL_cleanse(pass.data(), pass.size());
  if (written != 1) return fail("private key: cannot be written as PKCS #8");
  return drained(out.get());
}

}  // namespace

Result<keyPairPem> generateP256KeyPem(std::optional<std::string_view> passphrase) {
  pkey key(EVP_EC_gen("P-256"));
  if (!key) return fail("cannot make a P-256 key");
  auto privatePem = pkcs8Pem(key.get(), passphrase);
  if (!privatePem) return fail(std::move(privatePem.error()));
  bio pub(BIO_new(BIO_s_mem()));
  if (!pub || PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1) return fail("public key: cannot be written");
  return keyPairPem{std::move(*privatePem), drained(pub.get())};
}

Result<std::string> decryptPrivateKeyPem(std::string_view pem, std::string_view passphrase) {
  bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in) return fail("private key: out of memory");
  std::string pass(passphrase);
  ERR_clear_error();
  // With no callback, OpenSSL takes the last argument as a NUL-terminated passphrase; a
  // string_view need not end in NUL, hence the copy.
  pkey key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, pass.data()));
  OPENSSL_cleanse(pass.data(), pass.size());
  if (!key) {
    // The error queue belongs to the thread: entries left in it could be taken for a later call's
    // failure.
    ERR_clear_error();
    return fail(std::string(kWrongPassphrase));
  }
  return pkcs8Pem(key.get(), std::nullopt);
}

Result<std::string> askPassphrase(std::string_view prompt) {
  // The controlling terminal, so that asking works with standard input and output redirected.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return fail("no terminal to ask the passphrase on (give --passphrase-file)");
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closeAtEnd{tty};
  termios before{};
  if (tcgetattr(tty, &before) != 0) return fail("no terminal to ask the passphrase on (give --passphrase-file)");
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Enter still shows as a newline, though the typed characters do not.
  quiet.c_lflag |= ECHONL;
  (void)!::write(tty, prompt.data(), prompt.size());
  if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0) return fail("cannot turn the terminal's echo off");
  std::string line;
  char c = 0;
  while (::read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
  (void)tcsetattr(tty, TCSAFLUSH, &before);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace qvn::platform
