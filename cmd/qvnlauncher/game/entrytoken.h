// The entry token: the file in the data directory that tells the game client
// which account, character slot, game server and token to use.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn {

struct entryToken {
  std::string Account;
  int Slot = 0;  // 0 to 255
  std::string Host;
  int Port = 0;
  std::string Token;  // may be empty
};

// Replaces dataDir/entry_token.dat with the five values, one a line, each
// ended by a line feed. Texts are written as they are: a value that
// forgesLines must be refused before it gets here. The old file is replaced
// in one step: a write that fails leaves it whole.
[[nodiscard]] Status writeEntryToken(const std::string& dataDir, const entryToken& token);

// Whether a text would forge lines of the entry token (a line feed, a
// carriage return or a zero byte).
inline bool forgesLines(std::string_view value) {
  return value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

}  // namespace qvn
