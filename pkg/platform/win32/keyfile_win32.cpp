/*
 * Makes P-256 key pairs as PEM text, optionally locks the private half under a passphrase, opens
 * such locked text again, and reads a passphrase from the console. A new key goes from CNG's
 * exported blob through DER to a plain PEM block or through encryptedPem. Opening goes the other
 * way, with the salt, IV and iteration count taken from the envelope in the file. Both directions
 * share pbkdf2 and aesCbcKey, so a change to either must keep files already written readable.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "platform/keyder.h"
#include "platform/keyfile.h"
#include "platform/pem.h"
#include "platform/win32/cng.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

using cng::Algorithm;
using cng::cngError;
using cng::Key;
using cng::kStatusSuccess;

// Secrets are wiped before their memory is given back.
struct secret {
  // Size this once: growth would move the bytes and free the old buffer without wiping it.
  std::string bytes;
  ~secret() { SecureZeroMemory(bytes.data(), bytes.size()); }
};

// CNG takes non-const pointers even for input, so callers holding a string_view pass a local copy.
PUCHAR bytesOf(std::string& s) { return reinterpret_cast<PUCHAR>(s.data()); }

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  // The system-preferred flag goes with a null algorithm handle; no provider has to be opened.
  if (NTSTATUS st = BCryptGenRandom(nullptr, bytesOf(out), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      st != kStatusSuccess)
    return fail(cngError("random bytes", st));
  return out;
}

// Fills key with keyBytes bytes. The same passphrase, salt, iteration count and hash give the same
// key, which is what lets decryption repeat what encryption did.
Status pbkdf2(std::string_view passphrase, const pbes2Envelope& e, size_t keyBytes, secret& key) {
  Algorithm hmac;
  // Any hash other than sha256 falls to SHA-1, so a new pbkdf2Hash value needs its own case here.
  const wchar_t* hash = e.hash == pbkdf2Hash::sha256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_SHA1_ALGORITHM;
  // PBKDF2 runs on HMAC, and CNG wants the hash provider opened in that mode.
  if (NTSTATUS st = hmac.open(hash, BCRYPT_ALG_HANDLE_HMAC_FLAG); st != kStatusSuccess)
    return fail(cngError("PBKDF2", st));
  secret pass{std::string(passphrase)};
  std::string salt = e.salt;
  key.bytes.assign(keyBytes, '\0');
  if (NTSTATUS st = BCryptDeriveKeyPBKDF2(hmac.get(), bytesOf(pass.bytes), static_cast<ULONG>(pass.bytes.size()),
                                          bytesOf(salt), static_cast<ULONG>(salt.size()), e.iterations,
                                          bytesOf(key.bytes), static_cast<ULONG>(keyBytes), 0);
      st != kStatusSuccess)
    return fail(cngError("PBKDF2", st));
  return {};
}

// An AES-CBC key with PKCS #7 padding, the form PBES2 uses.
Status aesCbcKey(Algorithm& aes, Key& key, secret& raw) {
  if (NTSTATUS st = aes.open(BCRYPT_AES_ALGORITHM); st != kStatusSuccess) return fail(cngError("AES", st));
  // The mode is set on the provider before the key is generated from it, so that the key takes CBC
  // over. The sizeof counts the string's bytes with its ending zero.
  if (NTSTATUS st = BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE,
                                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                      sizeof(BCRYPT_CHAIN_MODE_CBC), 0);
      st != kStatusSuccess)
    return fail(cngError("AES", st));
  // The length of raw picks the variant: 16, 24 or 32 bytes give AES-128, AES-192 or AES-256. With
  // no key object buffer given, CNG allocates its own.
  if (NTSTATUS st = BCryptGenerateSymmetricKey(aes.get(), key.out(), nullptr, 0, bytesOf(raw.bytes),
                                               static_cast<ULONG>(raw.bytes.size()), 0);
      st != kStatusSuccess)
    return fail(cngError("AES", st));
  return {};
}

// Salt and IV are fresh on each call, so locking the same key twice gives different text. Both
// travel in the envelope, since decryption cannot do without them.
Result<std::string> encryptedPem(std::string_view plainDer, std::string_view passphrase) {
  pbes2Envelope e;
  auto salt = randomBytes(kPbkdf2SaltBytes);
  // CBC needs an IV of one AES block, 16 bytes.
  auto iv = randomBytes(16);
  if (!salt) return fail(std::move(salt.error()));
  if (!iv) return fail(std::move(iv.error()));
  e.salt = std::move(*salt);
  e.iv = std::move(*iv);
  secret raw;
  if (auto derived = pbkdf2(passphrase, e, e.keyBytes, raw); !derived) return fail(std::move(derived.error()));
  Algorithm aes;
  Key key;
  if (auto made = aesCbcKey(aes, key, raw); !made) return fail(std::move(made.error()));
  secret plain{std::string(plainDer)};
  std::string chain = e.iv;  // CNG moves the IV along the chain in place.
  // Padding adds 1 to 16 bytes, so 16 spare ones are enough: 138 bytes become 144, and 144 become
  // 160. The resize after the call drops what was not used.
  e.ciphertext.assign(plain.bytes.size() + 16, '\0');
  ULONG written = 0;
  if (NTSTATUS st = BCryptEncrypt(key.get(), bytesOf(plain.bytes), static_cast<ULONG>(plain.bytes.size()), nullptr,
                                  bytesOf(chain), static_cast<ULONG>(chain.size()), bytesOf(e.ciphertext),
                                  static_cast<ULONG>(e.ciphertext.size()), &written, BCRYPT_BLOCK_PADDING);
      st != kStatusSuccess)
    return fail(cngError("AES", st));
  e.ciphertext.resize(written);
  return writePem("ENCRYPTED PRIVATE KEY", writeEncryptedPrivateKeyInfo(e));
}

Result<ecPrivateKey> newP256Key() {
  Algorithm ecdsa;
  if (NTSTATUS st = ecdsa.open(BCRYPT_ECDSA_P256_ALGORITHM); st != kStatusSuccess) return fail(cngError("ECDSA", st));
  Key key;
  if (NTSTATUS st = BCryptGenerateKeyPair(ecdsa.get(), key.out(), 256, 0); st != kStatusSuccess)
    return fail(cngError("ECDSA key pair", st));
  // A generated pair can be neither used nor exported until it is finalized.
  if (NTSTATUS st = BCryptFinalizeKeyPair(key.get(), 0); st != kStatusSuccess)
    return fail(cngError("ECDSA key pair", st));
  // BCRYPT_ECCPRIVATE_BLOB: the header, then X, Y and d of 32 bytes each.
  secret blob{std::string(sizeof(BCRYPT_ECCKEY_BLOB) + 96, '\0')};
  ULONG got = 0;
  if (NTSTATUS st = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, bytesOf(blob.bytes),
                                    static_cast<ULONG>(blob.bytes.size()), &got, 0);
      st != kStatusSuccess)
    return fail(cngError("ECDSA key export", st));
  BCRYPT_ECCKEY_BLOB header{};
  std::memcpy(&header, blob.bytes.data(), sizeof header);
  // The fixed offsets below hold only for this layout: 8 header bytes and 3 times 32 make 104.
  if (got != blob.bytes.size() || header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC || header.cbKey != 32)
    return fail("ECDSA key export: not a P-256 private key blob");
  ecPrivateKey out{};
  // 0x04 marks an uncompressed point, X then Y. They lie side by side in the blob, so one copy of
  // 64 bytes takes both, and d follows at offset 8 + 64 = 72.
  out.point[0] = 0x04;
  std::memcpy(out.point.data() + 1, blob.bytes.data() + sizeof header, 64);
  std::memcpy(out.d.data(), blob.bytes.data() + sizeof header + 64, 32);
  return out;
}

}  // namespace

// Only an absent passphrase gives a plain private key; an empty one that is present still takes
// the encrypting path.
Result<keyPairPem> generateP256KeyPem(std::optional<std::string_view> passphrase) {
  auto key = newP256Key();
  if (!key) return fail(wrap("cannot make a P-256 key", std::move(key.error())));
  secret der{p256PrivateKeyInfo(*key)};
  // The DER now carries d, so this copy is wiped at once; the public point is still needed below.
  SecureZeroMemory(key->d.data(), key->d.size());
  std::string publicPem = writePem("PUBLIC KEY", p256PublicKeyInfo(key->point));
  if (!passphrase) return keyPairPem{writePem("PRIVATE KEY", der.bytes), std::move(publicPem)};
  auto locked = encryptedPem(der.bytes, *passphrase);
  if (!locked) return fail(wrap("private key: cannot be encrypted", std::move(locked.error())));
  return keyPairPem{std::move(*locked), std::move(publicPem)};
}

// Turns a locked key into plain PKCS #8 PEM. A file that cannot be parsed keeps its parser's
// error, while failed decryption or implausible plaintext is reported as a wrong passphrase.
Result<std::string> decryptPrivateKeyPem(std::string_view pem, std::string_view passphrase) {
  if (pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos)
    return fail(
        "private key: the old OpenSSL encryption (\"Proc-Type: 4,ENCRYPTED\") is unlocked by the native qvnctl only; "
        "convert it with `openssl pkcs8 -topk8 -in KEY.pem -out NEW.pem`");
  auto der = readPem(pem, "ENCRYPTED PRIVATE KEY");
  if (!der) return fail(wrap("encrypted private key", std::move(der.error())));
  auto e = readEncryptedPrivateKeyInfo(*der);
  if (!e) return fail(std::move(e.error()));
  secret raw;
  if (auto derived = pbkdf2(passphrase, *e, e->keyBytes, raw); !derived) return fail(std::move(derived.error()));
  Algorithm aes;
  Key key;
  if (auto made = aesCbcKey(aes, key, raw); !made) return fail(std::move(made.error()));
  // Padding takes at least one byte, so the plaintext is shorter than the ciphertext and fits.
  secret plain{std::string(e->ciphertext.size(), '\0')};
  ULONG written = 0;
  // CNG changes e->iv in place here, so the envelope must not be used for a second decryption.
  const NTSTATUS st = BCryptDecrypt(key.get(), bytesOf(e->ciphertext), static_cast<ULONG>(e->ciphertext.size()),
                                    nullptr, bytesOf(e->iv), static_cast<ULONG>(e->iv.size()), bytesOf(plain.bytes),
                                    static_cast<ULONG>(plain.bytes.size()), &written, BCRYPT_BLOCK_PADDING);
  // A wrong key shows as padding that does not check out, or, one time in
  // about 256, as padding that does over bytes that are no key.
  if (st != kStatusSuccess) return fail(std::string(kWrongPassphrase));
  plain.bytes.resize(written);
  if (!looksLikePrivateKeyInfo(plain.bytes)) return fail(std::string(kWrongPassphrase));
  return writePem("PRIVATE KEY", plain.bytes);
}

// Opens the console itself instead of the standard handles, so asking works while those are
// redirected.
Result<std::string> askPassphrase(std::string_view prompt) {
  const auto noConsole = [] { return fail("no console to ask the passphrase on (give --passphrase-file)"); };
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return noConsole();
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  // Covers each return from here on. out may be invalid because it is checked only after this.
  struct closer {
    HANDLE in, out;
    ~closer() {
      CloseHandle(in);
      if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
  } closeAtEnd{in, out};
  DWORD before = 0;
  // The mode saved here is what gets restored after reading.
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &before)) return noConsole();
  const std::wstring wide = win32::widen(prompt);
  DWORD done = 0;
  WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
  // Line input makes a read return at Enter, and processed input leaves Ctrl+C to the system
  // instead of putting it in the text.
  if (!SetConsoleMode(in, (before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT))
    return fail("cannot turn the console's echo off");
  std::wstring line;
  wchar_t buffer[256];
  DWORD got = 0;
  // A long line comes in pieces: 300 characters with CR and LF arrive as 256, then 46.
  while (ReadConsoleW(in, buffer, 256, &got, nullptr) && got > 0) {
    line.append(buffer, got);
    if (line.find(L'\n') != std::wstring::npos) break;
  }
  SetConsoleMode(in, before);
  // The user's Enter was not echoed, so the cursor still stands behind the prompt.
  WriteConsoleW(out, L"\r\n", 2, &done, nullptr);
  // "abc\r\n" becomes "abc\r", then "abc". Without a newline, find gives npos and the whole text
  // stays.
  line = line.substr(0, line.find(L'\n'));
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::string passphrase = win32::narrow(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  SecureZeroMemory(buffer, sizeof buffer);
  return passphrase;
}

}  // namespace qvn::platform
