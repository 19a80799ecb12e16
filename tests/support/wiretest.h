// Helpers shared by the wire format's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvnwire/packet.h"

namespace qvn::wire::test {

// "05 00 E3 00" -> {0x05, 0x00, 0xE3, 0x00}
inline std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::vector<uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

// Puts the command hook back as the test found it.
class HookRestorer {
 public:
  ~HookRestorer() { KnownCommandHook = saved_; }

 private:
  KnownCommandFunc saved_ = KnownCommandHook;
};

}  // namespace qvn::wire::test
