// How the HTTP clients choose the user's proxy, and how a proxy's failure is
// told. The clients themselves meet a real proxy in e2e/proxy.sh.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/httpproxy.h"

namespace qvn::test {

namespace {

using platform::environmentProxy;

struct environmentCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* url;
  const char* proxy;
};

TEST(EnvironmentProxy, ChoosesAsLibcurlDoes) {
  const environmentCase cases[] = {
      {"none", {}, "http://a.example/m", ""},
      {"http_proxy", {{"http_proxy", "http://p:1"}}, "http://a.example/m", "http://p:1"},
      {"HTTP_PROXY is ignored", {{"HTTP_PROXY", "http://p:1"}}, "http://a.example/m", ""},
      {"http_proxy is not for https", {{"http_proxy", "http://p:1"}}, "https://a.example/m", ""},
      {"https_proxy", {{"https_proxy", "http://p:2"}, {"http_proxy", "http://p:1"}}, "https://a.example/m",
       "http://p:2"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "HTTPS://a.example/m", "http://p:2"},
      {"all_proxy", {{"all_proxy", "http://p:3"}}, "https://a.example/m", "http://p:3"},
      {"ALL_PROXY", {{"ALL_PROXY", "http://p:3"}}, "http://a.example/m", "http://p:3"},
      {"own scheme first", {{"ALL_PROXY", "http://p:3"}, {"http_proxy", "http://p:1"}}, "http://a.example/m",
       "http://p:1"},
      {"empty is unset", {{"http_proxy", ""}, {"all_proxy", "http://p:3"}}, "http://a.example/m", "http://p:3"},
      {"no_proxy host", {{"http_proxy", "http://p:1"}, {"no_proxy", "a.example"}}, "http://a.example:8080/m", ""},
      {"NO_PROXY", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.example"}}, "http://a.example/m", ""},
      {"no_proxy other host", {{"http_proxy", "http://p:1"}, {"no_proxy", "b.example"}}, "http://a.example/m",
       "http://p:1"},
      {"no_proxy user info", {{"http_proxy", "http://p:1"}, {"no_proxy", "a.example"}}, "http://u:x@a.example/m", ""},
      {"no_proxy IPv6", {{"http_proxy", "http://p:1"}, {"no_proxy", "::1"}}, "http://[::1]:80/m", ""},
  };
  for (const auto& c : cases) {
    const environmentProxy proxy([&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(proxy.forUrl(c.url), c.proxy) << c.name;
  }
}

TEST(EnvironmentProxy, NoProxyListsMatchHostsAndNetworks) {
  struct {
    const char* host;
    const char* list;
    bool bypassed;
  } const cases[] = {
      {"a.example", "*", true},
      {"a.example", "b.example, a.example", true},
      {"a.example", "b.example a.example", true},
      {"cdn.a.example", "a.example", true},
      {"cdn.a.example", ".a.example", true},
      {"A.Example", "a.example", true},
      {"notaexample", "a.example", false},
      {"a.example.net", "a.example", false},
      {"10.1.2.3", "10.0.0.0/8", true},
      {"11.1.2.3", "10.0.0.0/8", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4/32", false},
      {"a.example", "10.0.0.0/8", false},
      {"a.example", "", false},
      {"", "*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::bypassesProxy(c.host, c.list), c.bypassed) << c.host << " / " << c.list;
  }
}

TEST(WindowsProxySettings, TheListNamesAProxyPerScheme) {
  struct {
    const char* list;
    const char* scheme;
    const char* proxy;
  } const cases[] = {
      {"proxy:8080", "http", "proxy:8080"},
      {"proxy:8080", "https", "proxy:8080"},
      {"http=p1:80;https=p2:443", "http", "p1:80"},
      {"http=p1:80;https=p2:443", "https", "p2:443"},
      {"HTTPS=p2:443", "https", "p2:443"},
      {"ftp=p3:21", "http", ""},
      {"http=p1:80 p0:1", "https", "p0:1"},
      {"", "http", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::proxyForScheme(c.list, c.scheme), c.proxy) << c.list << " / " << c.scheme;
  }
}

TEST(WindowsProxySettings, TheBypassListMatchesPatternsAndLocalNames) {
  struct {
    const char* host;
    const char* list;
    bool bypassed;
  } const cases[] = {
      {"intranet", "<local>", true},
      {"updates.example", "<local>", false},
      {"x.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},
      {"X.EXAMPLE.COM", "*.example.com", true},
      {"10.0.0.7", "10.*", true},
      {"127.0.0.1", "localhost;127.0.0.1", true},
      {"127.0.0.1", "localhost; 127.0.0.2", false},
      {"updates.example", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::bypassedByList(c.host, c.list), c.bypassed) << c.host << " / " << c.list;
  }
}

TEST(ProxyError, NamesTheProxyWithoutItsLoginAndIsFoundThroughWraps) {
  const Error refused =
      platform::proxyError("http://player:secret@proxy.school:3128/", platform::proxyFailure::refused);
  EXPECT_EQ(refused.text(), "The proxy proxy.school:3128 refused the connection");
  const Error login = platform::proxyError("127.0.0.1:8888", platform::proxyFailure::needsLogin);
  EXPECT_EQ(login.text(), "The proxy 127.0.0.1:8888 asks for a login, which the launcher does not support");

  const Error wrapped = wrap("HTTP request failed", wrap("manifest", refused));
  const Error* found = platform::proxyFailureOf(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text(), refused.text());
  EXPECT_EQ(platform::proxyFailureOf(wrap("HTTP request failed", Error("Connection refused"))), nullptr);
}

}  // namespace

}  // namespace qvn::test
