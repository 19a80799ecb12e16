#include "patch/weaksum.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn {

namespace {

#if defined(__SSE2__)
// The bytes go in chunks of kChunk: h = h x F^kChunk + (the chunk's own sum),
// and a chunk's sum is a dot product of its bytes with the powers
// F^(kChunk-1) .. F^0, which the vector unit takes 8 bytes at a time.
//
// The vector unit multiplies 16-bit numbers, so each power is held as four
// signed 16-bit digits, p = d0 + d1 x 2^16 + d2 x 2^32 + d3 x 2^48 (mod 2^64),
// and the chunk's sum is S0 + S1 x 2^16 + S2 x 2^32 + S3 x 2^48 with Sd the
// dot product of the bytes with the digits d. A byte is at most 255 and a
// digit at most 2^15 in size, so |Sd| <= kChunk x 255 x 2^15 < 2^31: each Sd
// is exact in the 32-bit lanes, whatever order they are added in.
constexpr size_t kChunk = 128;
static_assert(kChunk * 255 * 32768 < (uint64_t{1} << 31), "a digit's dot product must fit 32 signed bits");

struct chunkDigits {
  alignas(16) int16_t digit[4][kChunk];  // digit[d][i]: digit d of F^(kChunk-1-i)
};

constexpr chunkDigits makeDigits() {
  chunkDigits t{};
  uint64_t power = 1;
  for (size_t i = kChunk; i-- > 0; power *= kWeakFactor) {
    uint64_t rest = power;
    for (int d = 0; d < 4; ++d) {
      int32_t low = static_cast<int32_t>(rest & 0xFFFF);
      if (low >= 0x8000) low -= 0x10000;
      t.digit[d][i] = static_cast<int16_t>(low);
      rest = (rest - static_cast<uint64_t>(static_cast<int64_t>(low))) >> 16;
    }
  }
  return t;
}

constexpr uint64_t powerOf(uint64_t base, size_t n) {
  uint64_t result = 1;
  for (size_t i = 0; i < n; ++i) result *= base;
  return result;
}

constexpr chunkDigits kDigits = makeDigits();
constexpr uint64_t kChunkFactor = powerOf(kWeakFactor, kChunk);

uint64_t chunkSum(const unsigned char* bytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  const auto digits = [](int d, size_t at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&kDigits.digit[d][at])); };
  for (size_t at = 0; at < kChunk; at += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i lo = _mm_unpacklo_epi8(x, zero);
    const __m128i hi = _mm_unpackhi_epi8(x, zero);
    s0 = _mm_add_epi32(s0, _mm_add_epi32(_mm_madd_epi16(lo, digits(0, at)), _mm_madd_epi16(hi, digits(0, at + 8))));
    s1 = _mm_add_epi32(s1, _mm_add_epi32(_mm_madd_epi16(lo, digits(1, at)), _mm_madd_epi16(hi, digits(1, at + 8))));
    s2 = _mm_add_epi32(s2, _mm_add_epi32(_mm_madd_epi16(lo, digits(2, at)), _mm_madd_epi16(hi, digits(2, at + 8))));
    s3 = _mm_add_epi32(s3, _mm_add_epi32(_mm_madd_epi16(lo, digits(3, at)), _mm_madd_epi16(hi, digits(3, at + 8))));
  }
  // The four lanes of each digit's sums added up: lane d of the result is Sd.
  const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
  const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
  const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
  alignas(16) int32_t S[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(S), sums);
  const auto wide = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
  return wide(S[0]) + (wide(S[1]) << 16) + (wide(S[2]) << 32) + (wide(S[3]) << 48);
}
#endif

}  // namespace

uint64_t weakSum(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  uint64_t h = 0;
#if defined(__SSE2__)
  for (; n >= kChunk; p += kChunk, n -= kChunk) h = h * kChunkFactor + chunkSum(p);
#endif
  for (; n > 0; ++p, --n) h = h * kWeakFactor + *p;
  return h;
}

}  // namespace qvn
