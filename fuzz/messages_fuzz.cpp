// The message parsers on any payload, with the command table installed as at
// start-up: never a read outside the payload, framed messages account for
// exactly their bytes, and a non-empty payload always yields a message.
#include <cstdlib>

#include "modernqvn/protocol/decoder.h"
#include "qvnwire/packet.h"

using namespace qvn::wire;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvn::protocol::InstallCommandTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto framed = ParseAllGameMessages({data, size});
  size_t consumed = 0;
  for (const auto& m : framed.Messages) {
    if (m.Size < 4 || m.Data.size() != m.Size - 4u) abort();
    consumed += m.Size;
  }
  if (consumed > size || framed.Messages.size() > 1000) abort();

  const auto messages = ParseMessagesWithRawSupport({data, size});
  if (messages.empty() != (size == 0)) abort();
  return 0;
}
