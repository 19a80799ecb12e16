// Whether a stream of bytes holds a PEM private key, seen as it passes by
// (publish reads every byte of a game folder anyway, to hash it).
#pragma once

#include <string>
#include <string_view>

namespace qvn::ctl {

// Looks for a PEM private key's first line, "-----BEGIN ...PRIVATE KEY-----"
// (PKCS #8, encrypted PKCS #8, SEC1 "EC", "RSA" and the like), in the pieces
// of one stream fed in order, wherever the pieces split it.
class privateKeyMarkerScan {
 public:
  void feed(std::string_view piece);
  bool found() const { return found_; }

 private:
  std::string tail_;  // the end of what was fed, for a line split between two pieces
  bool found_ = false;
};

}  // namespace qvn::ctl
