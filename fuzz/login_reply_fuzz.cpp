// The login reply on any data: a token that came from the bytes, or one of
// the texts the player may be shown.
#include <cstdlib>
#include <set>
#include <string>

#include "login/loginreply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> texts = {"invalid login response", "Invalid username or password",
                                              "Account is banned", "Account already logged in",
                                              "Server error, please try again", "Login failed"};
  const auto token = qvn::loginReplyToken({data, size});
  if (token) {
    if (size < 2 || data[1] != 1 || token->size() + 2 > size || token->find('\0') != std::string::npos) abort();
  } else if (!texts.contains(token.error().text())) {
    abort();
  }
  return 0;
}
