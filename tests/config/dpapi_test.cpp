#include <gtest/gtest.h>

#include <string>

#include "config/dpapi.h"
#include "keyfolder.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::string_literals;
using test::orThrow;

class Dpapi : public ::testing::Test {
 protected:
  test::keyFolder keys;
};

void expectUnprotectError(const Result<std::string>& got) {
  ASSERT_FALSE(got) << "unprotected to " << testing::PrintToString(*got);
  EXPECT_TRUE(got.error().text().starts_with(test::kUnprotectError)) << got.error().text();
}

std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST_F(Dpapi, EmptyInputIsEmptyData) {
  // Before the protection is asked anything: natively there is no key yet, so
  // any other check first would fail differently.
  for (const auto& got : {dpapiEncrypt(""), dpapiDecrypt("")}) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "empty data");
  }
}

TEST_F(Dpapi, RoundTrip) {
  const std::string inputs[] = {"x", "bob\0token"s, allByteValues(), std::string(100000, '\xA5')};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    const std::string sealed = orThrow(dpapiEncrypt(input), "protect");
    // Short inputs turn up in random bytes by chance.
    if (input.size() >= 8) {
      EXPECT_EQ(sealed.find(input), std::string::npos) << "the plaintext shows through";
    }
    const auto opened = dpapiDecrypt(sealed);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, input);
  }
}

TEST_F(Dpapi, DamagedDataFails) {
  const std::string sealed = orThrow(dpapiEncrypt("bob\0token"s), "protect");
  // The first byte, one in the last quarter and the last: in the nonce, the
  // tag and the box natively; in the version, the sealed data and the signature
  // of a DPAPI blob. (Wine does not check some header fields of its blobs, so
  // the middle is no place for a test of both.)
  for (const size_t at : {size_t{0}, sealed.size() * 3 / 4, sealed.size() - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = sealed;
    damaged[at] ^= 0x01;
    expectUnprotectError(dpapiDecrypt(damaged));
  }
  expectUnprotectError(dpapiDecrypt(sealed.substr(0, sealed.size() - 1)));
}

TEST_F(Dpapi, DataNotProtectedHereFails) {
  // Once something was protected: natively the key exists then, so the
  // data itself is what fails.
  (void)orThrow(dpapiEncrypt("makes the key"), "protect");
  expectUnprotectError(dpapiDecrypt("not protected data"));
  expectUnprotectError(dpapiDecrypt(std::string(200, 'z')));
}

}  // namespace
}  // namespace qvn
