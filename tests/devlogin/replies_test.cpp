// The raw form of a reply falls back to the framed one where the client's
// parser would misread it.
#include <gtest/gtest.h>

#include "modernqvn/protocol/decoder.h"
#include "replies.h"

namespace qvn::test {
namespace {

TEST(DevloginReplies, RawPayloadThatWouldReadAsFramedIsSentFramed) {
  protocol::InstallCommandTable();
  // E4 00 01 00 ...: a 228-byte framed message of the known command 0x01.
  devlogin::reply misread{0xE4, std::vector<uint8_t>(227, 0)};
  misread.data[1] = 0x01;
  EXPECT_EQ(devlogin::rawPayload(misread), devlogin::framedPayload(misread));

  const devlogin::reply plain{0xE4, std::vector<uint8_t>(226, 0)};
  std::vector<uint8_t> raw{0xE4};
  raw.insert(raw.end(), plain.data.begin(), plain.data.end());
  EXPECT_EQ(devlogin::rawPayload(plain), raw);
}

}  // namespace
}  // namespace qvn::test
