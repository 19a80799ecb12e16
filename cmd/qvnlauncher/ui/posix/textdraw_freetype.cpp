// Text without GDI: FreeType glyphs of the system's sans-serif face (found
// through fontconfig) at the same em heights and weights, blended into the
// buffer's colour with alpha left at 0, as GDI leaves it.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/textdraw.h"

namespace qvn {

namespace {

// Loading a face means reading and parsing a font file: it is done once per
// weight and kept, unlike GDI's fonts, which are cheap handles.
class faceCache {
 public:
  ~faceCache() {
    for (FT_Face f : faces_) {
      if (f != nullptr) FT_Done_Face(f);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  FT_Face face(bool bold) {
    FT_Face& slot = faces_[bold ? 1 : 0];
    if (slot == nullptr && !tried_[bold ? 1 : 0]) {
      tried_[bold ? 1 : 0] = true;
      if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) return nullptr;
      const std::string file = fontFile(bold);
      if (!file.empty() && FT_New_Face(library_, file.c_str(), 0, &slot) != 0) slot = nullptr;
    }
    return slot;
  }

  // A rendered glyph, kept: the window draws the same texts about 60 times a second.
  struct glyph {
    FT_Pos advance = 0;
    int64_t left = 0, top = 0;
    unsigned width = 0, rows = 0;
    std::vector<unsigned char> coverage;  // width x rows
    bool drawable = false;
  };

  // The glyph of c at the face's current size; null when the face has none.
  const glyph* rendered(FT_Face face, bool bold, char32_t c) {
    const uint64_t key = (uint64_t{bold} << 63) | (uint64_t{face->size->metrics.y_ppem} << 32) | c;
    if (auto found = glyphs_.find(key); found != glyphs_.end()) return found->second.drawable ? &found->second : nullptr;
    if (glyphs_.size() >= kMaxGlyphs) glyphs_.clear();  // text typed by the player is unbounded; the cache is not
    glyph& g = glyphs_[key];
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g = {slot->advance.x, slot->bitmap_left, slot->bitmap_top, bitmap.width, bitmap.rows, {}, true};
    g.coverage.resize(static_cast<size_t>(bitmap.width) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const unsigned char* from = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      std::copy(from, from + bitmap.width, g.coverage.begin() + static_cast<ptrdiff_t>(row) * bitmap.width);
    }
    return &g;
  }

  std::mutex lock;

 private:
  static constexpr size_t kMaxGlyphs = 4096;
  std::unordered_map<uint64_t, glyph> glyphs_;

  static std::string fontFile(bool bold) {
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
  }

  FT_Library library_ = nullptr;
  FT_Face faces_[2] = {nullptr, nullptr};
  bool tried_[2] = {false, false};
};

faceCache& cache() {
  static faceCache instance;
  return instance;
}

int64_t ceil26_6(FT_Pos v) { return (v + 63) >> 6; }

// Setting a size runs the face's hinting set-up: only when it changes.
void setEmHeight(FT_Face face, int64_t height) {
  const auto em = static_cast<FT_UShort>(-height);
  if (face->size->metrics.y_ppem != em) FT_Set_Pixel_Sizes(face, 0, em);
}

void blendGlyph(compositeBuffer& buf, const faceCache::glyph& glyph, int64_t left, int64_t top, uint8_t r,
                uint8_t g, uint8_t b) {
  const rect area = buf.clipRect();
  for (unsigned row = 0; row < glyph.rows; ++row) {
    const int64_t y = top + row;
    if (y < area.y || y >= area.bottom()) continue;
    const unsigned char* coverage = glyph.coverage.data() + static_cast<ptrdiff_t>(row) * glyph.width;
    for (unsigned col = 0; col < glyph.width; ++col) {
      const int64_t x = left + col;
      const unsigned c = coverage[col];
      if (c == 0 || x < area.x || x >= area.right()) continue;
      uint8_t* p = buf.pixels + (y * buf.width + x) * 4;
      p[0] = static_cast<uint8_t>((b * c + p[0] * (255 - c)) / 255);
      p[1] = static_cast<uint8_t>((g * c + p[1] * (255 - c)) / 255);
      p[2] = static_cast<uint8_t>((r * c + p[2] * (255 - c)) / 255);
      p[3] = 0;
    }
  }
}

}  // namespace

selectedFont selectFontSized(compositeBuffer& buf, bool bold, int64_t height) {
  if (buf.pixels == nullptr || height >= 0) return {};
  std::lock_guard guard(cache().lock);
  FT_Face face = cache().face(bold);
  if (face == nullptr) return {};
  selectedFont selected;
  selected.buf_ = &buf;
  selected.font_ = face;
  selected.bold_ = bold;
  // Rendered at the scaled height, not enlarged afterwards: crisp at every scale.
  selected.height_ = -buf.scale.toDevice(-height);
  return selected;
}

selectedFont::~selectedFont() = default;

textExtent selectedFont::measure(std::string_view text) const {
  std::lock_guard guard(cache().lock);
  auto face = static_cast<FT_Face>(font_);
  setEmHeight(face, height_);
  FT_Pos advance = 0;
  forEachDrawableRune(text, [&](char32_t c) {
    if (const faceCache::glyph* g = cache().rendered(face, bold_, c)) advance += g->advance;
  });
  const FT_Size_Metrics& m = face->size->metrics;
  const displayScale& scale = buf_->scale;
  return {scale.lengthToLayout(ceil26_6(advance)), scale.lengthToLayout(ceil26_6(m.ascender - m.descender))};
}

void selectedFont::draw(std::string_view text, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) const {
  std::lock_guard guard(cache().lock);
  auto face = static_cast<FT_Face>(font_);
  setEmHeight(face, height_);
  x = buf_->scale.toDevice(x);
  const FT_Size_Metrics& m = face->size->metrics;
  const int64_t top = buf_->scale.toDevice(y), baseline = top + ceil26_6(m.ascender);
  FT_Pos pen = 0;
  forEachDrawableRune(text, [&](char32_t c) {
    const faceCache::glyph* glyph = cache().rendered(face, bold_, c);
    if (glyph == nullptr) return;
    blendGlyph(*buf_, *glyph, x + ceil26_6(pen) + glyph->left, baseline - glyph->top, r, g, b);
    pen += glyph->advance;
  });
  buf_->markText({x, top, ceil26_6(pen), ceil26_6(m.ascender - m.descender)});
}

}  // namespace qvn
