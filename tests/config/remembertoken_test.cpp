/*
 * Checks how a user name and token are kept in a protected file: saving joins the two with a zero
 * byte and protects the result, and loading undoes both steps. Some tests go through the save and
 * load functions alone, others read or write the file directly to reach one step at a time. The
 * errors of the steps stay distinct: no file, empty data, failed unprotecting and a missing
 * separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/dpapi.h"
#include "config/launcherauth.h"
#include "keyfolder.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::string_literals;
using test::orThrow;
using test::readFile;
using test::TempDir;
using test::writeFile;

class RememberToken : public ::testing::Test {
 protected:
  std::string tokenFile() const { return data.file("remember_token.dat"); }

  test::keyFolder keys;
  TempDir data;
};

TEST_F(RememberToken, RoundTripSplitsAtTheFirstZeroByte) {
  struct tokenCase {
    std::string username, token;
    std::string wantUsername, wantToken;
  };
  // The plaintext is name, zero byte, token, and loading cuts at the first zero byte. Zero bytes
  // in the token therefore survive. With the name "bo\0b" the plaintext is "bo\0b\0token", and the
  // cut after "bo" leaves "b\0token" as the token. Either part may be empty.
  const tokenCase cases[] = {
      {"bob", "3f9a-c0de", "bob", "3f9a-c0de"},
      {"Jörg", "tok\0en\0"s, "Jörg", "tok\0en\0"s},
      {"bob", "", "bob", ""},
      {"", "token", "", "token"},
      // A zero byte in the user name cannot be stored faithfully.
      {"bo\0b"s, "token", "bo", "b\0token"s},
  };
  for (const tokenCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.username));
    ASSERT_TRUE(saveRememberToken(data.str(), c.username, c.token));
    const auto got = loadRememberToken(data.str());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->Username, c.wantUsername);
    EXPECT_EQ(got->Token, c.wantToken);
  }
}

TEST_F(RememberToken, FileHoldsOnlyTheProtectedPlaintext) {
  ASSERT_TRUE(saveRememberToken(data.str(), "bob", "token"));
  // Goes round loadRememberToken to see the plaintext itself, so extra fields or a second
  // separator would show.
  const auto plain = dpapiDecrypt(readFile(tokenFile()));
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(*plain, "bob\0token"s);
}

TEST_F(RememberToken, ExistenceClearAndMissingFile) {
  EXPECT_FALSE(hasRememberToken(data.str()));
  const auto missing = loadRememberToken(data.str());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isNotFound(missing.error())) << missing.error().text();

  ASSERT_TRUE(saveRememberToken(data.str(), "bob", "token"));
  EXPECT_TRUE(hasRememberToken(data.str()));
  EXPECT_TRUE(clearRememberToken(data.str()));
  EXPECT_FALSE(hasRememberToken(data.str()));
  EXPECT_TRUE(clearRememberToken(data.str()));  // a missing file is no fault
  EXPECT_FALSE(hasRememberToken(data.str()));
}

TEST_F(RememberToken, EmptyFileIsEmptyDataYetCountsAsPresent) {
  writeFile(tokenFile(), "");
  // Presence is a matter of the file alone, not of its contents, so a caller can see true here and
  // still fail to load.
  EXPECT_TRUE(hasRememberToken(data.str()));
  const auto got = loadRememberToken(data.str());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "empty data");
}

TEST_F(RememberToken, PlaintextWithoutZeroByteIsInvalidFormat) {
  // The text is properly protected, so unprotecting succeeds and the missing zero byte is the only
  // thing left to fail.
  writeFile(tokenFile(), orThrow(dpapiEncrypt("bob-and-token"), "protect"));
  const auto got = loadRememberToken(data.str());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "invalid token format");
}

TEST_F(RememberToken, DamagedFileGivesTheUnprotectError) {
  ASSERT_TRUE(saveRememberToken(data.str(), "bob", "token"));
  std::string bytes = readFile(tokenFile());
  // One flipped bit in the last byte is enough, since the protection covers its contents with an
  // integrity check. The error must come from unprotecting, not from the format check after it.
  bytes.back() ^= 0x01;
  writeFile(tokenFile(), bytes);
  const auto got = loadRememberToken(data.str());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().starts_with(test::kUnprotectError)) << got.error().text();
}

}  // namespace
}  // namespace qvn
