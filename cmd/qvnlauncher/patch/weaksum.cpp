#include "patch/weaksum.h"

#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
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
  alignas(32) int16_t digit[4][kChunk];  // digit[d][i]: digit d of F^(kChunk-1-i)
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

// A chunk's sum from its digits' dot products S0 .. S3.
inline uint64_t joinDigits(const int32_t (&S)[4]) {
  const auto wide = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
  return wide(S[0]) + (wide(S[1]) << 16) + (wide(S[2]) << 32) + (wide(S[3]) << 48);
}

uint64_t chunksSse2(const unsigned char* bytes, size_t chunks, uint64_t h) {
  const auto* digits = reinterpret_cast<const __m128i*>(&kDigits.digit[0][0]);
  constexpr size_t kPerDigit = kChunk / 8;  // vectors of one digit
  const __m128i zero = _mm_setzero_si128();
  for (; chunks > 0; --chunks, bytes += kChunk) {
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (size_t at = 0; at < kChunk; at += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      const __m128i lo = _mm_unpacklo_epi8(x, zero);
      const __m128i hi = _mm_unpackhi_epi8(x, zero);
      const __m128i* d = digits + at / 8;
      s0 = _mm_add_epi32(s0, _mm_add_epi32(_mm_madd_epi16(lo, d[0]), _mm_madd_epi16(hi, d[1])));
      s1 = _mm_add_epi32(s1, _mm_add_epi32(_mm_madd_epi16(lo, d[kPerDigit]), _mm_madd_epi16(hi, d[kPerDigit + 1])));
      s2 = _mm_add_epi32(s2, _mm_add_epi32(_mm_madd_epi16(lo, d[2 * kPerDigit]), _mm_madd_epi16(hi, d[2 * kPerDigit + 1])));
      s3 = _mm_add_epi32(s3, _mm_add_epi32(_mm_madd_epi16(lo, d[3 * kPerDigit]), _mm_madd_epi16(hi, d[3 * kPerDigit + 1])));
    }
    // The four lanes of each digit's sums added up: lane d of the result is Sd.
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    alignas(16) int32_t S[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(S), sums);
    h = h * kChunkFactor + joinDigits(S);
  }
  return h;
}

// The same with twice the lanes, on processors that have them.
__attribute__((target("avx2"))) uint64_t chunksAvx2(const unsigned char* bytes, size_t chunks, uint64_t h) {
  const auto* digits = reinterpret_cast<const __m256i*>(&kDigits.digit[0][0]);
  constexpr size_t kPerDigit = kChunk / 16;  // vectors of one digit
  for (; chunks > 0; --chunks, bytes += kChunk) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t at = 0; at < kChunk; at += 16) {
      const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(x, _mm256_load_si256(digits + 0 * kPerDigit + at / 16)));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(x, _mm256_load_si256(digits + 1 * kPerDigit + at / 16)));
      s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(x, _mm256_load_si256(digits + 2 * kPerDigit + at / 16)));
      s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(x, _mm256_load_si256(digits + 3 * kPerDigit + at / 16)));
    }
    const __m256i s01 = _mm256_add_epi32(_mm256_unpacklo_epi32(s0, s1), _mm256_unpackhi_epi32(s0, s1));
    const __m256i s23 = _mm256_add_epi32(_mm256_unpacklo_epi32(s2, s3), _mm256_unpackhi_epi32(s2, s3));
    const __m256i sums = _mm256_add_epi32(_mm256_unpacklo_epi64(s01, s23), _mm256_unpackhi_epi64(s01, s23));
    const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    alignas(16) int32_t S[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(S), total);
    h = h * kChunkFactor + joinDigits(S);
  }
  return h;
}
#endif

}  // namespace

std::vector<weakSumForm> weakSumForms() {
  std::vector<weakSumForm> forms{weakSumForm::plain};
#if defined(__SSE2__)
  forms.push_back(weakSumForm::vector128);
  if (__builtin_cpu_supports("avx2")) forms.push_back(weakSumForm::vector256);
#endif
  return forms;
}

uint64_t weakSum(std::string_view bytes, weakSumForm form) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  uint64_t h = 0;
#if defined(__SSE2__)
  const size_t chunks = form == weakSumForm::plain ? 0 : n / kChunk;
  if (form == weakSumForm::vector128) h = chunksSse2(p, chunks, h);
  if (form == weakSumForm::vector256) h = chunksAvx2(p, chunks, h);
  p += chunks * kChunk;
  n -= chunks * kChunk;
#else
  (void)form;
#endif
  for (; n > 0; ++p, --n) h = h * kWeakFactor + *p;
  return h;
}

uint64_t weakSum(std::string_view bytes) {
  static const weakSumForm fastest = weakSumForms().back();
  return weakSum(bytes, fastest);
}

uint32_t weakChecksum(std::string_view bytes) { return static_cast<uint32_t>(weakSum(bytes) >> 32); }

rollingChecksum::rollingChecksum(size_t window) : window_(window) {
  for (uint64_t square = kFactor; window != 0; window >>= 1, square *= square) {
    if ((window & 1) != 0) factorPow_ *= square;
  }
}

void rollingChecksum::reset(std::string_view window) { sum_ = weakSum(window); }

}  // namespace qvn
