// The system clipboard as the text fields use it: plain text in, plain text
// out, opened and closed within each call.
#pragma once

#include <string>
#include <string_view>

namespace qvn {

class clipboard {
 public:
  virtual ~clipboard() = default;
  // The clipboard's text as UTF-8; empty when there is none or it cannot be read.
  virtual std::string clipboardRead() = 0;
  // Puts s (UTF-8) on the clipboard; empty text, or a clipboard that cannot be
  // opened, leaves it as it was. Nothing is reported.
  virtual void clipboardWrite(std::string_view s) = 0;
};

// The platform's clipboard (CF_UNICODETEXT on Windows; natively one held in
// the process, as there is no system clipboard to share).
clipboard& systemClipboard();

// A clipboard held in memory: natively the system one, and the tests' own.
class memoryClipboard : public clipboard {
 public:
  std::string clipboardRead() override { return text; }
  void clipboardWrite(std::string_view s) override {
    if (!s.empty()) text = s;
  }
  std::string text;
};

}  // namespace qvn
