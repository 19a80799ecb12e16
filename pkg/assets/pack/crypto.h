// The pack file format: a zip archive whose three record
// signatures are the game's own, plain or scrambled, and in a scrambled pack
// entry data combined with the pack key. Here: telling the variants apart,
// the key's exclusive-or, and the conversion of a pack into a zip image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn::pack {

// The second signature byte of each variant ("E$" plain, "E%" scrambled).
inline constexpr char kPlainMark = 0x24;
inline constexpr char kScrambledMark = 0x25;

// Whether bytes begin with the local file header signature of that variant
// (45 24 01 01 plain, 45 25 01 01 scrambled).
[[nodiscard]] bool beginsAsPack(std::string_view bytes, char variantMark);

// Combines n bytes that sit at absolute offset `offset` of a pack with the
// key: byte p with key byte p modulo the key's length. Its own inverse; an
// empty key leaves the bytes as they are.
void combineWithKey(char* data, size_t n, uint64_t offset, std::string_view key);

// The zip image of a pack of the given variant: the three pack signatures
// turned into the standard ones wherever they appear, then every entry's
// data copied back from the pack (undoing replacements inside it) and, for
// a scrambled pack with a non-empty key, unscrambled. When the result has no
// readable central directory it is returned as the replacement left it.
[[nodiscard]] std::string convertToZip(std::string_view pack, char variantMark, std::string_view key);

}  // namespace qvn::pack
