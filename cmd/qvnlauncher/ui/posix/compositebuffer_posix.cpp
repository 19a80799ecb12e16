#include "ui/compositebuffer.h"

namespace qvn {

compositeBuffer newCompositeBuffer(void*, int64_t width, int64_t height, displayScale scale) {
  compositeBuffer buf;
  if (width <= 0 || height <= 0) return buf;
  buf.setSize(width, height, scale);
  buf.memory_.assign(static_cast<size_t>(buf.width * buf.height * 4), 0);
  buf.pixels = buf.memory_.data();
  return buf;
}

void compositeBuffer::releasePlatformObjects() {}

// The text renderer draws through the buffer's pixels and reads clipRect itself.
void compositeBuffer::applyPlatformClip() {}

}  // namespace qvn
