// HTTPS certificates are verified: a server whose certificate no trusted
// authority signed is refused.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "devupdate.h"
#include "platform/http.h"
#include "testsupport.h"

namespace qvn::test {

namespace {

size_t discard(char*, size_t, size_t n, void*) { return n; }

TEST(HttpsVerification, RefusesASelfSignedCertificate) {
  TempDir root;
  writeFile(root.file("a.txt"), "secret");
  auto server = devupdate::server::start({root.str(), 0, true, {}});
  ASSERT_TRUE(server) << server.error().text();
  const std::string url = "https://127.0.0.1:" + std::to_string((*server)->port()) + "/downloads/client/a.txt";

  std::string body;
  auto got = platform::newHttpClient()->get(url, [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
  EXPECT_FALSE(got);
  EXPECT_EQ(body, "");

  // The server itself works: without verification the same request succeeds.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);
  curl_easy_cleanup(curl);
}

}  // namespace

}  // namespace qvn::test
