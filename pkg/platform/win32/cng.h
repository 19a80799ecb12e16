// The handles of Windows' CNG (bcrypt.dll), each let go when it goes out of
// scope, and the error of a call that failed.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "base/error.h"

namespace qvn::platform::cng {

inline constexpr NTSTATUS kStatusSuccess = 0;

// Prints the status as eight hexadecimal digits: step "sign" with 0xC000A000 gives "sign: status
// 0xC000A000". The code takes 11 bytes with its terminator.
inline Error cngError(const char* step, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return Error(std::string(step) + ": status " + code);
}

// Not copyable, because a second owner would close the same handle again. A null handle means
// nothing was opened, and the destructor then does nothing.
class Algorithm {
 public:
  Algorithm() = default;
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  ~Algorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  NTSTATUS open(const wchar_t* id, ULONG flags = 0) {
    return BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  // Where the CNG call that creates the key writes its handle. Pass it once per object: a second
  // write would replace the first handle without destroying it.
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

class Hash {
 public:
  Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  BCRYPT_HASH_HANDLE* out() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace qvn::platform::cng
