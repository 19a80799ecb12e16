/*
 * Gives the wire parser its test for known command codes.
 */
#include "modernqvn/protocol/decoder.h"

#include <algorithm>

#include "modernqvn/protocol/constants.h"
#include "qvnwire/packet.h"

namespace qvn::protocol {

bool IsKnownCommand(uint16_t code) {
  // Needs the table sorted by Code; an entry out of order could be missed.
  return std::ranges::binary_search(CommandTable(), code, {}, &commandEntry::Code);
}

void InstallCommandTable() { wire::KnownCommandHook = IsKnownCommand; }

}  // namespace qvn::protocol
