// The screen's device context, released when its owner goes out of scope, on
// every path: a context not given back stays taken from the system for the
// rest of the process.
#pragma once

#include <windows.h>

namespace qvn::win32 {

class screenDC {
 public:
  screenDC() : dc_(GetDC(nullptr)) {}
  ~screenDC() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  screenDC(const screenDC&) = delete;
  screenDC& operator=(const screenDC&) = delete;

  // Null when the system gave none.
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace qvn::win32
