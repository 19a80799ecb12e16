/*
 * Reads in 64 KiB pieces and checks the cap before appending each, so the returned string never
 * exceeds maxBytes.
 */
#include "platform/wholefile.h"

#include "platform/files.h"

namespace qvn::platform {

Result<std::string> readWholeFile(const std::string& path, uint64_t maxBytes) {
  auto file = openFile(path, OpenMode::read);
  if (!file) return fail(std::move(file.error()));
  std::string out;
  // Only saves reallocations; the loop enforces the cap even when the size is unknown or changes.
  if (auto status = fileStatus(path); status && status->size <= maxBytes) out.reserve(status->size);
  char buf[65536];
  for (;;) {
    auto n = file->read(buf, sizeof buf);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return out;
    if (out.size() + *n > maxBytes) return fail("file larger than " + std::to_string(maxBytes) + " bytes");
    out.append(buf, *n);
  }
}

}  // namespace qvn::platform
