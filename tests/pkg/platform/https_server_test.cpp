// The HTTPS server the certificate test runs against does work: with the
// certificate checks off the same request succeeds, so the client's refusal
// is the certificate's (libcurl natively, WinHTTP under Wine).
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>

#include "platform/win32/wide.h"
#else
#include <curl/curl.h>
#endif

#include "testserver.h"

namespace qvn::test {

namespace {

#ifdef _WIN32
// A blocking GET of "/downloads/client/small.txt" that accepts any
// certificate; the body, or "" when the request failed.
std::string getIgnoringCertificate(const std::string& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  const std::wstring wide = win32::widen(url);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return "";
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/downloads/client/small.txt", nullptr, nullptr,
                                         nullptr, WINHTTP_FLAG_SECURE);
  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  // Wine pools connections for the whole process: this one must not be
  // left for the client under test to reuse without checks.
  DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
  std::string body;
  if (WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore) &&
      WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive, sizeof noKeepAlive) &&
      WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr)) {
    char buf[4096];
    DWORD n = 0;
    while (WinHttpReadData(request, buf, sizeof buf, &n) && n > 0) body.append(buf, n);
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return body;
}
#else
size_t collect(char* data, size_t, size_t n, void* body) {
  static_cast<std::string*>(body)->append(data, n);
  return n;
}

std::string getIgnoringCertificate(const std::string& url) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) body.clear();
  curl_easy_cleanup(curl);
  return body;
}
#endif

TEST(HttpsServer, ServesWhenTheCertificateChecksAreOff) {
  EXPECT_EQ(getIgnoringCertificate(tlsFileUrl("small.txt")), kSmall);
}

}  // namespace

}  // namespace qvn::test
