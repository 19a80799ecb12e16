/*
 * Copies one piece of a file at a time through a buffer that each thread allocates once and keeps.
 */
#include <algorithm>
#include <memory>

#include "platform/fileevents.h"
#include "platform/files.h"

namespace qvn::platform {

namespace {
constexpr size_t kCopyBufferBytes = size_t{1} << 20;
}  // namespace

Result<size_t> File::copyThroughBuffer(File& to, uint64_t offset, size_t size) {
  thread_local const std::unique_ptr<char[]> buf(new char[kCopyBufferBytes]);
  // With size 3 MiB only 1 MiB is copied, so a caller goes on from offset plus the count returned.
  const size_t want = std::min(size, kCopyBufferBytes);
  auto got = readAt(offset, buf.get(), want);
  if (!got || *got == 0) return got;
  if (auto written = to.writeAt(offset, {buf.get(), *got}); !written) return fail(std::move(written.error()));
  noteFileEvent({.what = fileEvent::kind::written, .handle = to.handle_});
  return got;
}

}  // namespace qvn::platform
