/*
 * Places text in a compositing buffer and breaks it into lines. The drawing helpers share one
 * path: leave on empty text, select a font for the call, measure if the text is to be centred,
 * then draw. A font that cannot be selected means nothing is drawn, without an error. Wrapping
 * works on bytes alone and needs neither buffer nor font.
 */
#include "ui/textdraw.h"

#include <utility>

#include "base/text.h"

namespace qvn {

// The pointers are taken, not copied, so the source's valid() becomes false and one object holds
// the font.
selectedFont::selectedFont(selectedFont&& other) noexcept
    : buf_(std::exchange(other.buf_, nullptr)),
      font_(std::exchange(other.font_, nullptr)),
      previous_(std::exchange(other.previous_, nullptr)),
      bold_(other.bold_),
      height_(other.height_) {}

// An empty text draws nothing, so it needs no font either.
void drawTextOnBuffer(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, uint8_t r, uint8_t g,
                      uint8_t b, bool bold) {
  if (text.empty()) return;
  const selectedFont font = selectFontSized(buf, bold, kTextHeight);
  if (font.valid()) font.draw(text, x, y, r, g, b);
}

void drawTextSized(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, uint8_t r,
                   uint8_t g, uint8_t b, bool bold, int64_t size) {
  if (text.empty()) return;
  const selectedFont font = selectFontSized(buf, bold, size);
  if (!font.valid()) return;
  // Centres the measured line height: with y 10, h 24 and a line of 16, the text starts at 14.
  font.draw(text, x, centredStart(y, h, font.measure(text).cy), r, g, b);
}

void drawTextVCentered(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t h, uint8_t r,
                       uint8_t g, uint8_t b, bool bold) {
  drawTextSized(buf, text, x, y, h, r, g, b, bold, kTextHeight);
}

void drawTextCentered(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint8_t r, uint8_t g, uint8_t b, bool bold) {
  if (text.empty()) return;
  const selectedFont font = selectFontSized(buf, bold, kTextHeight);
  if (!font.valid()) return;
  const textExtent size = font.measure(text);
  // Text wider than its room overhangs on both sides: x 10, w 40 and a width of 50 start it at 5.
  font.draw(text, centredStart(x, w, size.cx), centredStart(y, h, size.cy), r, g, b);
}

std::vector<std::string> wrapText(std::string_view text, size_t maxLen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    const std::string_view paragraph = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    const auto words = text::fields(paragraph);
    // A blank paragraph keeps its line: "a\n\nb" gives three lines, and an empty text gives one
    // empty line.
    if (words.empty()) {
      lines.emplace_back();
    } else {
      std::string line(words[0]);
      for (size_t i = 1; i < words.size(); ++i) {
        // The 1 is the joining space: with maxLen 10, "hello" and "world" need 11 bytes and are
        // split.
        if (line.size() + 1 + words[i].size() > maxLen) {
          lines.push_back(std::move(line));
          line.assign(words[i]);
        } else {
          line.append(" ").append(words[i]);
        }
      }
      lines.push_back(std::move(line));
    }
    if (lf == std::string_view::npos) return lines;
    start = lf + 1;
  }
}

std::u32string drawableText(std::string_view text) {
  std::u32string out;
  forEachDrawableRune(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

}  // namespace qvn
