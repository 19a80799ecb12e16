// Text in the frame: one sans-serif face at a few pixel heights, drawn by the
// platform's text output into a compositing buffer. Glyphs write colour only
// and leave alpha 0; the frame's alpha repair (fixMarkedAlpha, over the areas
// each drawing marks on the buffer) makes them opaque.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "ui/compositebuffer.h"

namespace qvn {

// The height of the fixed-size operations: a 12-pixel em.
inline constexpr int64_t kTextHeight = -12;

struct textExtent {
  int64_t cx = 0;  // width of the whole text
  int64_t cy = 0;  // line height
};

// A font selected into a buffer's drawing context for one drawing call; the
// previous font is selected back and the font deleted when it goes away.
class selectedFont {
 public:
  selectedFont() = default;
  selectedFont(selectedFont&& other) noexcept;
  selectedFont& operator=(selectedFont&&) = delete;
  ~selectedFont();

  bool valid() const { return font_ != nullptr; }
  textExtent measure(std::string_view text) const;
  void draw(std::string_view text, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) const;

 private:
  friend selectedFont selectFontSized(compositeBuffer& buf, bool bold, int64_t height);
  compositeBuffer* buf_ = nullptr;
  void* font_ = nullptr;
  void* previous_ = nullptr;
  bool bold_ = false;
  int64_t height_ = 0;
};

// height is negative: an em of that many pixels. Without a font, valid() is false.
selectedFont selectFontSized(compositeBuffer& buf, bool bold, int64_t height);

// Where a text of the given size starts when centred in room from start: half
// the room left, truncated toward zero, so a text larger than its room starts
// before it by half the excess.
inline int64_t centredStart(int64_t start, int64_t room, int64_t size) { return start + (room - size) / 2; }

void drawTextOnBuffer(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, uint8_t r, uint8_t g,
                      uint8_t b, bool bold);
void drawTextVCentered(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, uint8_t r,
                       uint8_t g, uint8_t b, bool bold);
void drawTextSized(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, uint8_t r,
                   uint8_t g, uint8_t b, bool bold, int64_t size);
void drawTextCentered(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint8_t r, uint8_t g, uint8_t b, bool bold);

// The same, with a colour value.
inline void drawTextOnBuffer(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, colour c, bool bold) {
  drawTextOnBuffer(buf, text, x, y, c.r, c.g, c.b, bold);
}
inline void drawTextVCentered(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, colour c,
                              bool bold) {
  drawTextVCentered(buf, text, x, y, h, c.r, c.g, c.b, bold);
}
inline void drawTextSized(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, colour c,
                          bool bold, int64_t size) {
  drawTextSized(buf, text, x, y, h, c.r, c.g, c.b, bold, size);
}
inline void drawTextCentered(compositeBuffer& buf, std::string_view text, const rect& r, colour c, bool bold) {
  drawTextCentered(buf, text, r.x, r.y, r.w, r.h, c.r, c.g, c.b, bold);
}

// Word-wraps text into lines of at most maxLen bytes (a longer single word is
// kept whole); line feeds end paragraphs, white space runs become one space.
std::vector<std::string> wrapText(std::string_view text, size_t maxLen);

// Calls f with each character the platform draws: the text up to its first
// zero character, with invalid UTF-8 as U+FFFD. Allocates nothing.
template <class F>
void forEachDrawableRune(std::string_view text, F&& f) {
  for (size_t pos = 0; pos < text.size();) {
    const text::Rune r = text::decodeRune(text, pos);
    if (r.value == 0) return;
    f(r.value);
    pos += r.width;
  }
}

// The same characters as a string.
std::u32string drawableText(std::string_view text);

}  // namespace qvn
