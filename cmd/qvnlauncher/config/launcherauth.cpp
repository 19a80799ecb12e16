#include "config/launcherauth.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "config/dpapi.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"

namespace qvn {

namespace {

using json = nlohmann::ordered_json;

// Both files hold a few dozen bytes; anything far larger is not ours.
constexpr uint64_t kMaxFileBytes = UINT64_C(1) << 20;

std::string authPath(const std::string& dataDir) { return path::join(dataDir, "launcher_auth.json"); }
std::string tokenPath(const std::string& dataDir) { return path::join(dataDir, "remember_token.dat"); }

// Each reader leaves the field alone unless the value has the field's type,
// so one bad value costs only its own key.
void readField(const json& doc, const char* key, std::string& field) {
  const auto it = doc.find(key);
  if (it != doc.end() && it->is_string()) field = it->get<std::string>();
}

void readField(const json& doc, const char* key, bool& field) {
  const auto it = doc.find(key);
  if (it != doc.end() && it->is_boolean()) field = it->get<bool>();
}

void readField(const json& doc, const char* key, int64_t& field) {
  const auto it = doc.find(key);
  if (it == doc.end()) return;
  // The parser keeps every non-negative integer unsigned; beyond the signed
  // range it does not fit the field.
  if (it->is_number_unsigned()) {
    const uint64_t value = it->get<uint64_t>();
    if (value <= uint64_t(std::numeric_limits<int64_t>::max())) field = static_cast<int64_t>(value);
  } else if (it->is_number_integer()) {
    field = it->get<int64_t>();
  }
}

std::string encodeLauncherAuth(const launcherAuth& auth) {
  json doc = json::object();
  if (!auth.LastUsername.empty()) doc["lastUsername"] = auth.LastUsername;
  doc["autoLoginCharSlot"] = auth.AutoLoginCharSlot;
  doc["autoLoginEnabled"] = auth.AutoLoginEnabled;
  doc["autoLoginDelay"] = auth.AutoLoginDelay;
  doc["rememberMe"] = auth.RememberMe;
  // A name that is not valid UTF-8 is saved with U+FFFD in place of the bad
  // bytes rather than not at all.
  return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

launcherAuth loadLauncherAuth(const std::string& dataDir) {
  launcherAuth auth;
  const auto text = platform::readWholeFile(authPath(dataDir), kMaxFileBytes);
  if (!text) return auth;
  const json doc = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return auth;
  readField(doc, "lastUsername", auth.LastUsername);
  readField(doc, "autoLoginCharSlot", auth.AutoLoginCharSlot);
  readField(doc, "autoLoginEnabled", auth.AutoLoginEnabled);
  readField(doc, "autoLoginDelay", auth.AutoLoginDelay);
  readField(doc, "rememberMe", auth.RememberMe);
  return auth;
}

Status saveLauncherAuth(const std::string& dataDir, const launcherAuth& auth) {
  return platform::replaceFile(authPath(dataDir), encodeLauncherAuth(auth), 0644);
}

Status saveRememberToken(const std::string& dataDir, std::string_view username, std::string_view token) {
  std::string plaintext;
  plaintext.reserve(username.size() + 1 + token.size());
  plaintext.append(username);
  plaintext.push_back('\0');
  plaintext.append(token);
  auto sealed = dpapiEncrypt(plaintext);
  if (!sealed) return fail(std::move(sealed.error()));
  return platform::replaceFile(tokenPath(dataDir), *sealed, 0600);
}

Result<rememberToken> loadRememberToken(const std::string& dataDir) {
  auto sealed = platform::readWholeFile(tokenPath(dataDir), kMaxFileBytes);
  if (!sealed) return fail(std::move(sealed.error()));
  auto plaintext = dpapiDecrypt(*sealed);
  if (!plaintext) return fail(std::move(plaintext.error()));
  const size_t zero = plaintext->find('\0');
  if (zero == std::string::npos) return fail("invalid token format");
  return rememberToken{plaintext->substr(0, zero), plaintext->substr(zero + 1)};
}

Status clearRememberToken(const std::string& dataDir) {
  auto removed = platform::removeFile(tokenPath(dataDir));
  // No file to remove is the usual case.
  if (!removed && !platform::isNotFound(removed.error())) return removed;
  return {};
}

bool hasRememberToken(const std::string& dataDir) { return platform::fileStatus(tokenPath(dataDir)).has_value(); }

}  // namespace qvn
