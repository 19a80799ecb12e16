// ParsePacket on any datagram: never a read outside it, and what it accepts
// serializes back to a datagram that parses to the same packet.
#include <cstdlib>

#include "qvnwire/packet.h"

using namespace qvn::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = ParsePacket({data, size});
  if (!p) return 0;
  const size_t total = p->Header.ActualLength();
  if (total > size || p->Payload.size() != (total > kHeaderSize ? total - kHeaderSize : 0)) abort();

  const auto again = ParsePacket(p->Serialize());
  if (!again || again->Payload != p->Payload || again->Header.Sequence != p->Header.Sequence ||
      again->Header.EncryptFlag != p->Header.EncryptFlag || again->Header.Length != p->Header.Length) {
    abort();
  }
  return 0;
}
