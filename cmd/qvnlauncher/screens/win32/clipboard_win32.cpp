// CF_UNICODETEXT through the Win32 clipboard, opened with no owner window for
// each operation and closed on every way out.
#include <windows.h>

#include <cstring>

#include "platform/win32/wide.h"
#include "screens/clipboard.h"

namespace qvn {

namespace {

class clipboardSession {
 public:
  clipboardSession() : open_(OpenClipboard(nullptr) != 0) {}
  ~clipboardSession() {
    if (open_) CloseClipboard();
  }
  clipboardSession(const clipboardSession&) = delete;
  clipboardSession& operator=(const clipboardSession&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

class win32Clipboard : public clipboard {
 public:
  std::string clipboardRead() override {
    clipboardSession session;
    if (!session.open()) return {};
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return {};
    const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
    if (units == nullptr) return {};
    // Up to the first zero unit, and never past the block.
    const size_t limit = GlobalSize(data) / sizeof(wchar_t);
    size_t n = 0;
    while (n < limit && units[n] != 0) ++n;
    std::string text = win32::narrow(std::wstring_view(units, n));
    GlobalUnlock(data);
    return text;
  }

  void clipboardWrite(std::string_view s) override {
    if (s.empty()) return;
    clipboardSession session;
    if (!session.open()) return;
    EmptyClipboard();
    const std::wstring units = win32::widen(s);
    const size_t bytes = (units.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) return;
    void* memory = GlobalLock(block);
    if (memory == nullptr) {
      GlobalFree(block);
      return;
    }
    std::memcpy(memory, units.c_str(), bytes);
    GlobalUnlock(block);
    // The clipboard owns the block once it takes it.
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
  }
};

}  // namespace

clipboard& systemClipboard() {
  static win32Clipboard board;
  return board;
}

}  // namespace qvn
