#include "keymarker.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn::ctl {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "PRIVATE KEY-----";
// The longest label looked at, and the longest first line with it:
// "-----BEGIN ", capitals and spaces ("ENCRYPTED ", "EC "), "PRIVATE
// KEY-----" and its line end.
constexpr size_t kLongestLabel = 64;
constexpr size_t kLongestLine = 80;

// Whether text holds a whole first line of a private key, ended as a line of
// text is: the same words as a string in a program (the key reader's own,
// ended by a zero byte) are no key.
bool holdsMarker(std::string_view text) {
  for (size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at + 1)) {
    size_t end = at + kBegin.size();
    while (end < text.size() && end - at < kLongestLabel && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == ' '))
      ++end;
    // The label's capitals run into the marker's: look back from where the
    // dashes begin.
    const std::string_view after = text.substr(end);
    if (after.starts_with("-----") && text.substr(0, end + 5).ends_with(kEnd) &&
        (after.substr(5).starts_with('\n') || after.substr(5).starts_with("\r\n")))
      return true;
  }
  return false;
}

constexpr size_t kBlock = 64;

// Whether a byte at a multiple of four among the kBlock at p is a dash: the
// vector unit looks at a block in a few steps, faster than the hash that
// runs beside it.
bool dashAtFour(const char* p) {
#if defined(__SSE2__)
  const __m128i dash = _mm_set1_epi8('-');
  const auto eq = [&](size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), dash);
  };
  const __m128i any = _mm_or_si128(_mm_or_si128(eq(0), eq(16)), _mm_or_si128(eq(32), eq(48)));
  return (_mm_movemask_epi8(any) & 0x1111) != 0;
#else
  for (size_t i = 0; i < kBlock; i += 4) {
    if (p[i] == '-') return true;
  }
  return false;
#endif
}

}  // namespace

void privateKeyMarkerScan::feed(std::string_view piece) {
  if (found_ || piece.empty()) return;
  // A line that begins in the tail and ends in this piece.
  std::string seam = tail_;
  seam.append(piece.substr(0, std::min(piece.size(), kLongestLine)));
  if (holdsMarker(seam)) {
    found_ = true;
    return;
  }
  // Every line starts with five dashes, and five bytes in a row always take
  // one whose offset is a multiple of four: a look at every fourth byte
  // finds each candidate at a fraction of the cost of a search.
  const auto* bytes = piece.data();
  for (size_t i = 0; i < piece.size(); i += 4) {
    if (i % kBlock == 0 && i + kBlock <= piece.size() && !dashAtFour(bytes + i)) {
      i += kBlock - 4;
      continue;
    }
    if (bytes[i] != '-') continue;
    // A line whose first dashes take this byte begins at most four before it.
    const size_t from = i >= 4 ? i - 4 : 0;
    if (holdsMarker(piece.substr(from, kLongestLine + 4))) {
      found_ = true;
      return;
    }
  }
  tail_.append(piece.substr(piece.size() - std::min(piece.size(), kLongestLine)));
  if (tail_.size() > kLongestLine) tail_.erase(0, tail_.size() - kLongestLine);
}

}  // namespace qvn::ctl
