#include "patch/filehash.h"

#include <memory>

#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include "platform/files.h"

namespace qvn {

namespace {

// Large enough that the system call per chunk costs nothing next to the hash.
constexpr size_t kHashChunkBytes = 256 * 1024;

}  // namespace

std::string hex16(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (size_t i = 16; i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

std::string hashFile(const std::string& path) {
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return {};
  // One buffer per thread, kept: the patch run hashes on several tasks, and
  // most files are small enough that allocating per file would dominate.
  thread_local const std::unique_ptr<char[]> buf(new char[kHashChunkBytes]);
  XXH64_state_t state;
  XXH64_reset(&state, 0);
  for (;;) {
    auto got = file->read(buf.get(), kHashChunkBytes);
    if (!got) return {};
    if (*got == 0) break;
    XXH64_update(&state, buf.get(), *got);
  }
  return hex16(XXH64_digest(&state));
}

}  // namespace qvn
