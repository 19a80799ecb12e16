// The request log: one line per request answered, with the account and the
// outcome, and the entry token of an address reply, appended to the file.
#include <gtest/gtest.h>

#include "devlogintest.h"
#include "testsupport.h"

namespace qvn::test {
namespace {

// Slot, class, zero-terminated name, then sixteen zero bytes; bytes(16, 0) needs its parentheses,
// as braces would make the two bytes 16 and 0.
bytes createBody(uint8_t slot, uint8_t charClass, const std::string& name) {
  return join({{slot, charClass}, cstr(name), bytes(16, 0)});
}

// The text of the zero-terminated token that ends a reply.
std::string trailingToken(const wire::GameMessage& m) {
  // The token is 32 characters plus its zero. In 40 bytes of data it is bytes 7 to 38, with the
  // zero at 39. Data shorter than 33 bytes would put the start before the buffer, so pass only
  // replies that carry a token.
  return std::string(m.Data.end() - 33, m.Data.end() - 1);
}

class DevloginRequestLog : public devloginTest {
 protected:
  // The path has to be in the config before the service starts.
  void SetUp() override { config.logPath = dir.file("requests.log"); }
  TempDir dir;
};

TEST_F(DevloginRequestLog, EachRequestIsOneLineWithItsAccountAndOutcome) {
  // A line already in the file shows that the log is appended to, not truncated.
  writeFile(config.logPath, "earlier run\n");
  start();
  peer().request(0x05);  // before any login
  peer().reply();
  peer().request(0x01, connectBody());
  peer().reply();
  peer().request(0x03, join({cstr("demo"), cstr("wrong")}));
  peer().reply();
  peer().request(0x03, join({cstr("demo"), cstr("secret")}));
  const std::string loginToken = trailingToken(peer().reply());
  // The token from the password login works once. Its second use is refused, yet the next request
  // is still logged under demo, so a refused login does not drop the account.
  peer().request(0xCF, join({cstr("demo"), cstr(loginToken)}));
  peer().reply();
  peer().request(0xCF, join({cstr("demo"), cstr(loginToken)}));  // used up
  peer().reply();
  peer().request(0x05);
  peer().reply();
  // This request brings two replies but one log line. Both are read, or the second would be taken
  // for the answer to the creation below.
  peer().request(0x06, {0});
  peer().reply();
  peer().reply();
  peer().request(0x09, createBody(2, 1, "x"));
  peer().reply();
  // The refused creation left slot 2 free, so the same slot is accepted with another name.
  peer().request(0x09, createBody(2, 1, "Rowan"));
  peer().reply();
  peer().request(0x0A, {1});
  peer().reply();
  peer().request(0x0A, {1});
  peer().reply();
  peer().request(0x07, {0});
  // The token is known only from the reply, so the expected text is built from it.
  const std::string entryToken = trailingToken(peer().reply());
  peer().request(0x07, {4});
  peer().reply();

  EXPECT_EQ(readFile(config.logPath), "earlier run\n"
                                      "servers -\n"
                                      "connect\n"
                                      "login demo refused\n"
                                      "login demo accepted\n"
                                      "token-login demo accepted\n"
                                      "token-login demo refused\n"
                                      "servers demo\n"
                                      "characters demo\n"
                                      "create demo slot 2 x refused\n"
                                      "create demo slot 2 Rowan accepted\n"
                                      "delete demo slot 1 accepted\n"
                                      "delete demo slot 1 refused\n"
                                      "address demo slot 0 127.0.0.1 7001 " +
                                          entryToken +
                                          "\n"
                                          "address demo slot 4 refused\n");
}

TEST_F(DevloginRequestLog, AnUnwritableLogStopsTheStart) {
  // Nothing creates missing-folder, so the log file cannot be opened.
  config.logPath = dir.file("missing-folder/requests.log");
  EXPECT_THROW(startService(config), std::runtime_error);
}

}  // namespace
}  // namespace qvn::test
