// The proxy a browser on this machine would use for a URL: the user's
// Internet settings (automatic detection, an auto-configuration script, a
// proxy and its bypass list), else the machine's WinHTTP proxy.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>
#include <string>

namespace qvn::win32 {

class userProxy {
 public:
  // Reads the settings once.
  userProxy();
  ~userProxy();
  userProxy(const userProxy&) = delete;
  userProxy& operator=(const userProxy&) = delete;

  // "host:port" of the proxy for a request to url (scheme "http" or
  // "https", host as in the URL), "" to connect directly. Automatic
  // detection and the script are asked once per scheme and host: a run asks
  // for thousands of files from one server.
  [[nodiscard]] std::string forUrl(const std::wstring& url, const std::string& scheme, const std::string& host);

 private:
  // The script's answer for url; none when there is no script to be had.
  bool fromScript(const std::wstring& url, const std::string& scheme, std::string& proxy);
  std::string fixed(const std::string& scheme, const std::string& host) const;

  // Asks for the script: WinHttpGetProxyForUrl wants a synchronous session,
  // which the client's own is not. Opened at the first question.
  HINTERNET scriptSession_ = nullptr;
  bool autoDetect_ = false;
  std::wstring autoConfigUrl_;
  std::string proxy_;   // the fixed proxy list, "" for none
  std::string bypass_;  // its bypass list
  std::mutex mu_;
  std::map<std::string, std::string> scripted_;  // "scheme://host" -> its proxy
};

}  // namespace qvn::win32
