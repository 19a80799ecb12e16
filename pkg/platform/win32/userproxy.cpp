// The user's proxy through WinHTTP's own readers of the settings.
#include "platform/win32/userproxy.h"

#include "platform/httpproxy.h"
#include "platform/win32/wide.h"

namespace qvn::win32 {

namespace {

// Takes a string WinHTTP allocated, and frees it.
std::string taken(LPWSTR s) {
  if (s == nullptr) return "";
  std::string text = narrow(s);
  GlobalFree(s);
  return text;
}

}  // namespace

userProxy::userProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    autoDetect_ = ie.fAutoDetect != FALSE;
    autoConfigUrl_ = widen(taken(ie.lpszAutoConfigUrl));
    proxy_ = taken(ie.lpszProxy);
    bypass_ = taken(ie.lpszProxyBypass);
  }
  if (autoDetect_ || !autoConfigUrl_.empty() || !proxy_.empty()) return;
  // No setting of the user's: the machine's WinHTTP proxy (netsh winhttp).
  WINHTTP_PROXY_INFO machine{};
  if (!WinHttpGetDefaultProxyConfiguration(&machine)) return;
  const bool named = machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  std::string list = taken(machine.lpszProxy);
  std::string bypass = taken(machine.lpszProxyBypass);
  if (!named) return;
  proxy_ = std::move(list);
  bypass_ = std::move(bypass);
}

userProxy::~userProxy() {
  if (scriptSession_ != nullptr) WinHttpCloseHandle(scriptSession_);
}

std::string userProxy::forUrl(const std::wstring& url, const std::string& scheme, const std::string& host) {
  if (autoDetect_ || !autoConfigUrl_.empty()) {
    const std::string key = scheme + "://" + host;
    std::lock_guard lock(mu_);
    if (auto known = scripted_.find(key); known != scripted_.end()) return known->second;
    // Where detection finds no script, or the script cannot be had, a
    // browser goes on with the fixed proxy: so does this.
    std::string chosen;
    if (!fromScript(url, scheme, chosen)) chosen = fixed(scheme, host);
    scripted_.emplace(key, chosen);
    return chosen;
  }
  return fixed(scheme, host);
}

std::string userProxy::fixed(const std::string& scheme, const std::string& host) const {
  if (proxy_.empty() || platform::bypassedByList(host, bypass_)) return "";
  return platform::proxyForScheme(proxy_, scheme);
}

bool userProxy::fromScript(const std::wstring& url, const std::string& scheme, std::string& proxy) {
  if (scriptSession_ == nullptr) {
    scriptSession_ = WinHttpOpen(L"Quorvane Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    if (scriptSession_ == nullptr) return false;
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (!autoConfigUrl_.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = autoConfigUrl_.c_str();
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO found{};
  if (!WinHttpGetProxyForUrl(scriptSession_, url.c_str(), &options, &found)) return false;
  const bool named = found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  std::string list = taken(found.lpszProxy);
  (void)taken(found.lpszProxyBypass);
  // A script's answer is for this URL already: "DIRECT" comes as no proxy.
  proxy = named ? platform::proxyForScheme(list, scheme) : "";
  return true;
}

}  // namespace qvn::win32
