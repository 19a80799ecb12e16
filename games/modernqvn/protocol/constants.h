// The game's command codes: the first byte of a raw message, the Command of a
// framed one. The launcher looks up only whether a code is known.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qvn::protocol {

struct commandEntry {
  uint16_t Code;
  std::string_view Name;
};

// Every command code with its name, sorted by code; codes and names are unique.
std::span<const commandEntry> CommandTable();

}  // namespace qvn::protocol
