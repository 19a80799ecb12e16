// The user's proxy: how the HTTP clients choose it and how they tell the
// player that it failed a request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// Reads one environment variable; null when it is not set.
using environmentReader = std::function<const char*(const char*)>;

// The proxy settings of the environment as libcurl's users know them:
// <scheme>_proxy (only the lower-case http_proxy, as libcurl ignores
// HTTP_PROXY), then all_proxy / ALL_PROXY, and the hosts of no_proxy /
// NO_PROXY that are reached directly.
class environmentProxy {
 public:
  explicit environmentProxy(const environmentReader& getenv);

  // The proxy a request to url goes through, "" for none.
  [[nodiscard]] std::string forUrl(std::string_view url) const;

 private:
  std::string http_;
  std::string https_;
  std::string all_;
  std::string noProxy_;
};

// Whether host (a name, an IPv4 address or a bracket-less IPv6 address) is
// reached directly by a no_proxy list: "*" for every host; names match
// themselves and their subdomains (a leading dot changes nothing); addresses
// match exactly or, for IPv4, by a prefix ("10.0.0.0/8").
[[nodiscard]] bool bypassesProxy(std::string_view host, std::string_view noProxy);

// Windows' proxy settings (the user's Internet settings, the result of an
// auto-configuration script, the machine's WinHTTP proxy) name proxies as
// "host:port" for every scheme or as "http=host:port;https=host:port", with
// a bypass list of ';'-separated host patterns ('*' for any run of
// characters, "<local>" for any name without a dot). Both are read here, so
// that the client asks the one proxy it names in an error.

// The proxy list's entry for scheme ("http", "https"), "" for none.
[[nodiscard]] std::string proxyForScheme(std::string_view list, std::string_view scheme);

// Whether host is reached directly by a Windows bypass list.
[[nodiscard]] bool bypassedByList(std::string_view host, std::string_view list);

// How a proxy failed a request.
enum class proxyFailure {
  refused,    // nothing answered at its address
  notFound,   // its name could not be resolved
  denied,     // it answered 403
  needsLogin, // it answered 407
};

// "The proxy HOST:PORT refused the connection" and the like: the proxy named
// as the player set it, without any user name or password in its address.
[[nodiscard]] Error proxyError(std::string_view proxy, proxyFailure what);

// The proxy's failure that ends the chain of e, or null when the request did
// not fail at a proxy.
[[nodiscard]] const Error* proxyFailureOf(const Error& e);

}  // namespace qvn::platform
