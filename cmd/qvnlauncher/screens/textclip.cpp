#include "screens/textclip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/textdraw.h"

namespace qvn {

namespace {

// The pixels of area (within the buffer), saved to be put back outside room.
class savedPixels {
 public:
  savedPixels(const compositeBuffer& buf, const rect& area) : area_(area) {
    const size_t rowBytes = static_cast<size_t>(area.w) * 4;
    bytes_.resize(rowBytes * static_cast<size_t>(area.h));
    for (int64_t row = 0; row < area.h; ++row) {
      std::memcpy(bytes_.data() + rowBytes * static_cast<size_t>(row), at(buf, area.x, area.y + row), rowBytes);
    }
  }

  // Puts back every saved pixel that lies outside room.
  void restoreOutside(compositeBuffer& buf, const rect& room) const {
    for (int64_t row = 0; row < area_.h; ++row) {
      const int64_t y = area_.y + row;
      const uint8_t* saved = bytes_.data() + static_cast<size_t>(area_.w) * 4 * static_cast<size_t>(row);
      if (y < room.y || y >= room.bottom()) {
        std::memcpy(at(buf, area_.x, y), saved, static_cast<size_t>(area_.w) * 4);
        continue;
      }
      const int64_t keepFrom = std::clamp(room.x, area_.x, area_.right());
      const int64_t keepTo = std::clamp(room.right(), area_.x, area_.right());
      std::memcpy(at(buf, area_.x, y), saved, static_cast<size_t>(keepFrom - area_.x) * 4);
      std::memcpy(at(buf, keepTo, y), saved + (keepTo - area_.x) * 4, static_cast<size_t>(area_.right() - keepTo) * 4);
    }
  }

 private:
  static uint8_t* at(const compositeBuffer& buf, int64_t x, int64_t y) { return buf.pixels + (y * buf.width + x) * 4; }

  rect area_;
  std::vector<uint8_t> bytes_;
};

bool inside(const rect& inner, const rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

// Draws text at (x, y) with font, keeping it inside room. Glyphs may reach a
// little beyond the measured box (overhangs, accents), so a margin of a line
// height around it is saved too.
void drawWithin(compositeBuffer& buf, const selectedFont& font, std::string_view text, int64_t x, int64_t y,
                textExtent size, colour c, const rect& room) {
  const int64_t margin = std::max<int64_t>(size.cy, -kTextHeight);
  const rect reach{x - margin, y - margin, size.cx + 2 * margin, size.cy + 2 * margin};
  const rect area = intersect(reach, buf.layoutBounds());
  if (inside(area, room)) {
    font.draw(text, x, y, c.r, c.g, c.b);
    return;
  }
  // The pixels are the buffer's: the rectangles in its pixels too.
  const savedPixels saved(buf, intersect(buf.scale.toDevice(area), {0, 0, buf.width, buf.height}));
  font.draw(text, x, y, c.r, c.g, c.b);
  saved.restoreOutside(buf, buf.scale.toDevice(room));
}

}  // namespace

void drawTextClipped(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, colour c, bool bold,
                     const rect& room) {
  if (text.empty() || buf.pixels == nullptr) return;
  const selectedFont font = selectFontSized(buf, bold, kTextHeight);
  if (!font.valid()) return;
  drawWithin(buf, font, text, x, y, font.measure(text), c, room);
}

void drawTextCenteredClipped(compositeBuffer& buf, std::string_view text, const rect& box, colour c, bool bold,
                             const rect& room) {
  if (text.empty() || buf.pixels == nullptr) return;
  const selectedFont font = selectFontSized(buf, bold, kTextHeight);
  if (!font.valid()) return;
  const textExtent size = font.measure(text);
  drawWithin(buf, font, text, centredStart(box.x, box.w, size.cx), centredStart(box.y, box.h, size.cy), size, c,
             room);
}

}  // namespace qvn
