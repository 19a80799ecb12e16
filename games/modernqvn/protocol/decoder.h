// Tells the wire parser which first commands make a payload a run of framed
// messages rather than one raw message.
#pragma once

#include <cstdint>

namespace qvn::protocol {

// True when the code is in the command table.
bool IsKnownCommand(uint16_t code);

// Installs IsKnownCommand as the wire parser's KnownCommandHook. Every program
// that parses the login service's packets calls it first thing in main,
// before any other thread exists.
void InstallCommandTable();

}  // namespace qvn::protocol
