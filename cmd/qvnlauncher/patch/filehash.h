// The file hash the manifest speaks: XXH64 (seed 0) written as 16
// lower-case hex digits. Its own file because the cache, the downloads, the
// block index and the self-update each check files by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn {

// An XXH64 value as a manifest writes it: 16 lower-case hex digits.
std::string hex16(uint64_t value);

// XXH64 (seed 0) of the file's content as 16 lower-case hex digits; empty
// when the file cannot be opened or read to the end.
std::string hashFile(const std::string& path);

// Whether a computed hash vouches for a file: empty text, the hash of a file
// that could not be read, matches nothing, not even an empty manifest hash.
inline bool hashMatches(std::string_view computed, std::string_view expected) {
  return !computed.empty() && computed == expected;
}

}  // namespace qvn
