// Text through GDI: one font per weight and height, kept for the process,
// transparent background, ClearType, measured with GetTextExtentPoint32W and
// drawn with TextOutW, which leaves alpha 0 in every pixel it touches.
#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <utility>

#include "ui/textdraw.h"

namespace qvn {

namespace {

// The UTF-16 text for GDI, in a buffer kept per thread so that drawing a
// frame's text allocates nothing once the buffer has grown.
const std::wstring& utf16(std::string_view text) {
  thread_local std::wstring out;
  out.clear();
  forEachDrawableRune(text, [](char32_t c) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  });
  return out;
}

HDC dcOf(compositeBuffer* buf) { return static_cast<HDC>(buf->hdc); }

}  // namespace

namespace {

HFONT createFont(bool bold, int64_t height) {
  LOGFONTW lf{};
  lf.lfHeight = static_cast<LONG>(height);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lf.lfPitchAndFamily = FF_SWISS | DEFAULT_PITCH;
  wcsncpy(lf.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

// The launcher draws in a handful of sizes. Each font is made once and stays
// selected until another is needed: under Wine every selection of a font asks
// the X server's resource database for its smoothing, which a desktop without
// one reads from the disk anew each time (a caret's blink drew its field with
// a selection and a restore).
HFONT fontFor(bool bold, int64_t height) {
  static std::mutex mu;
  static std::map<std::pair<bool, int64_t>, HFONT> fonts;
  std::lock_guard lock(mu);
  HFONT& font = fonts[{bold, height}];
  if (font == nullptr) font = createFont(bold, height);
  return font;
}

}  // namespace

selectedFont selectFontSized(compositeBuffer& buf, bool bold, int64_t height) {
  if (buf.hdc == nullptr || buf.pixels == nullptr) return {};
  // Drawn at the scaled height, not enlarged afterwards: crisp at every scale.
  HFONT font = fontFor(bold, -buf.scale.toDevice(-height));
  if (font == nullptr) return {};
  HDC dc = static_cast<HDC>(buf.hdc);
  if (GetCurrentObject(dc, OBJ_FONT) != font) SelectObject(dc, font);
  selectedFont selected;
  selected.buf_ = &buf;
  selected.font_ = font;
  selected.bold_ = bold;
  selected.height_ = height;
  return selected;
}

// The font stays selected: the next text of this size needs no selection.
selectedFont::~selectedFont() = default;

textExtent selectedFont::measure(std::string_view text) const {
  const std::wstring& wide = utf16(text);
  SIZE size{};
  GetTextExtentPoint32W(dcOf(buf_), wide.c_str(), static_cast<int>(wide.size()), &size);
  return {buf_->scale.lengthToLayout(size.cx), buf_->scale.lengthToLayout(size.cy)};
}

void selectedFont::draw(std::string_view text, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) const {
  const std::wstring& wide = utf16(text);
  SetBkMode(dcOf(buf_), TRANSPARENT);
  SetTextColor(dcOf(buf_), RGB(r, g, b));
  if (wide.empty()) return;
  const int left = static_cast<int>(buf_->scale.toDevice(x)), top = static_cast<int>(buf_->scale.toDevice(y));
  SIZE size{};
  const bool measured = GetTextExtentPoint32W(dcOf(buf_), wide.c_str(), static_cast<int>(wide.size()), &size) != 0;
  TextOutW(dcOf(buf_), left, top, wide.c_str(), static_cast<int>(wide.size()));
  // GDI clears alpha wherever it draws: without a measure, the whole buffer is repaired.
  buf_->markText(measured ? rect{left, top, size.cx, size.cy} : rect{0, 0, buf_->width, buf_->height});
}

}  // namespace qvn
