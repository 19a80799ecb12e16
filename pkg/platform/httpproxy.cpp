// The proxy of the environment, chosen by libcurl's rules, and the texts of a
// proxy's failures.
#include "platform/httpproxy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace qvn::platform {

namespace {

constexpr std::string_view kProxyLead = "The proxy ";

std::string firstSet(const environmentReader& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool equalFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// The scheme and host of url ("https", "example.com"; an IPv6 address
// without its brackets).
struct urlParts {
  std::string_view scheme;
  std::string_view host;
};

urlParts splitUrl(std::string_view url) {
  urlParts parts;
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return parts;
  parts.scheme = url.substr(0, sep);
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    parts.host = rest.substr(1, rest.find(']') - 1);
  } else {
    parts.host = rest.substr(0, rest.find(':'));
  }
  return parts;
}

std::optional<uint32_t> ipv4(std::string_view text) {
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned part = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
    if (ec != std::errc() || end == text.data() || part > 255) return std::nullopt;
    address = address << 8 | part;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (i < 3) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

// Whether one no_proxy entry covers host.
bool entryMatches(std::string_view host, std::string_view entry) {
  if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const auto address = ipv4(host);
    const auto network = ipv4(entry.substr(0, slash));
    unsigned bits = 0;
    const std::string_view length = entry.substr(slash + 1);
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bits);
    if (!address || !network || ec != std::errc() || end != length.data() + length.size() || bits > 32) return false;
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (*address & mask) == (*network & mask);
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (equalFolded(host, entry)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         equalFolded(host.substr(host.size() - entry.size()), entry);
}

// "HOST:PORT" of a proxy setting such as "http://user:secret@host:port/".
std::string shownProxy(std::string_view proxy) {
  if (const size_t sep = proxy.find("://"); sep != std::string_view::npos) proxy.remove_prefix(sep + 3);
  if (const size_t at = proxy.rfind('@'); at != std::string_view::npos) proxy.remove_prefix(at + 1);
  return std::string(proxy.substr(0, proxy.find('/')));
}

// A bypass pattern against a host name, both compared case-insensitively.
bool globMatches(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (globMatches(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  return !text.empty() && equalFolded(text.substr(0, 1), pattern.substr(0, 1)) &&
         globMatches(text.substr(1), pattern.substr(1));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string proxyForScheme(std::string_view list, std::string_view scheme) {
  std::string_view any;
  while (!list.empty()) {
    const size_t end = std::min(list.find_first_of("; "), list.size());
    const std::string_view entry = trimmed(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (any.empty()) any = entry;
    } else if (equalFolded(entry.substr(0, eq), scheme)) {
      return std::string(entry.substr(eq + 1));
    }
  }
  return std::string(any);
}

bool bypassedByList(std::string_view host, std::string_view list) {
  while (!list.empty()) {
    const size_t end = std::min(list.find_first_of("; "), list.size());
    const std::string_view entry = trimmed(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
    if (entry.empty()) continue;
    if (equalFolded(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
    } else if (globMatches(host, entry)) {
      return true;
    }
  }
  return false;
}

environmentProxy::environmentProxy(const environmentReader& getenv)
    : http_(firstSet(getenv, {"http_proxy"})),
      https_(firstSet(getenv, {"https_proxy", "HTTPS_PROXY"})),
      all_(firstSet(getenv, {"all_proxy", "ALL_PROXY"})),
      noProxy_(firstSet(getenv, {"no_proxy", "NO_PROXY"})) {}

std::string environmentProxy::forUrl(std::string_view url) const {
  const urlParts parts = splitUrl(url);
  if (bypassesProxy(parts.host, noProxy_)) return "";
  const bool https = equalFolded(parts.scheme, "https");
  const std::string& own = https ? https_ : equalFolded(parts.scheme, "http") ? http_ : all_;
  return own.empty() ? all_ : own;
}

bool bypassesProxy(std::string_view host, std::string_view noProxy) {
  if (host.empty()) return false;
  while (!noProxy.empty()) {
    const size_t end = std::min(noProxy.find_first_of(", \t"), noProxy.size());
    const std::string_view entry = noProxy.substr(0, end);
    if (entry == "*" || (!entry.empty() && entryMatches(host, entry))) return true;
    noProxy.remove_prefix(std::min(end + 1, noProxy.size()));
  }
  return false;
}

Error proxyError(std::string_view proxy, proxyFailure what) {
  static constexpr std::array<std::string_view, 4> kWhat = {
      " refused the connection",
      " could not be found (its name does not resolve)",
      " refused to forward the request (403 Forbidden)",
      " asks for a login, which the launcher does not support",
  };
  return Error(std::string(kProxyLead) + shownProxy(proxy) + std::string(kWhat[static_cast<size_t>(what)]));
}

const Error* proxyFailureOf(const Error& e) {
  const Error* root = &e;
  while (root->cause() != nullptr) root = root->cause();
  return root->text().starts_with(kProxyLead) ? root : nullptr;
}

}  // namespace qvn::platform
