#include "login/loginreply.h"

#include "qvnwire/reader.h"

namespace qvn {

namespace {

constexpr uint8_t kLoginSuccess = 1;

std::string refusalText(uint8_t reason) {
  switch (reason) {
    case 1: return "Invalid username or password";
    case 2: return "Account is banned";
    case 3: return "Account already logged in";
    case 5: return "Server error, please try again";
    default: return "Login failed";
  }
}

// The fields ahead of the token mean nothing to the launcher; a reply cut
// anywhere among them simply carries no token.
std::string rememberToken(std::span<const uint8_t> afterResult) {
  auto r = wire::NewReader(afterResult);
  (void)r.ReadCString();  // skipped; a cut shows in the reads after it
  r.Skip(1);
  r.Skip(18);
  if (r.Remaining() == 0) return "";
  return r.ReadCString().value_or("");
}

}  // namespace

Result<std::string> loginReplyToken(std::span<const uint8_t> data) {
  if (data.size() < 2) return fail("invalid login response");
  if (data[1] == kLoginSuccess) return rememberToken(data.subspan(2));
  return fail(refusalText(data.size() >= 3 ? data[2] : 0));
}

}  // namespace qvn
