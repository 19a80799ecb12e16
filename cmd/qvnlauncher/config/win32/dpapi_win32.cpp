#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "config/dpapi.h"
#include "platform/files.h"

namespace qvn {

namespace {

struct localFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};

// The system's output buffer, released with LocalFree however we leave.
using localBytes = std::unique_ptr<BYTE, localFreeDeleter>;

// The input as a blob; the count is 32 bits, so larger input is refused
// rather than silently cut.
Result<DATA_BLOB> blobOf(std::string_view data) {
  if (data.empty()) return fail("empty data");
  if (data.size() > MAXDWORD) return fail("data too large");
  return DATA_BLOB{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
}

std::string copyOut(const DATA_BLOB& out) {
  const localBytes owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

Result<std::string> dpapiEncrypt(std::string_view data) {
  auto in = blobOf(data);
  if (!in) return fail(std::move(in.error()));
  DATA_BLOB out{};
  if (!CryptProtectData(&*in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
    return fail(wrap("CryptProtectData", platform::lastSystemError()));
  }
  return copyOut(out);
}

Result<std::string> dpapiDecrypt(std::string_view data) {
  auto in = blobOf(data);
  if (!in) return fail(std::move(in.error()));
  DATA_BLOB out{};
  if (!CryptUnprotectData(&*in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
    return fail(wrap("CryptUnprotectData", platform::lastSystemError()));
  }
  return copyOut(out);
}

}  // namespace qvn
