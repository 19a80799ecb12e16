/*
 * Reads and writes string values under HKEY_CURRENT_USER, and compares text regardless of case.
 * The registry object keeps no state: each call opens its key, works and closes it through
 * keyHandle. Reading gives no value when the key or value is missing, is not REG_SZ or cannot be
 * read.
 */
#include <windows.h>

#include <vector>

#include "platform/registry.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

// Copying is deleted because two owners would close the same key. The member is public so that the
// Reg functions can fill it in.
class keyHandle {
 public:
  keyHandle() = default;
  keyHandle(const keyHandle&) = delete;
  keyHandle& operator=(const keyHandle&) = delete;
  ~keyHandle() {
    if (key != nullptr) RegCloseKey(key);
  }
  HKEY key = nullptr;
};

class win32Registry final : public userRegistry {
 public:
  std::optional<std::string> readString(const std::string& key, const std::string& name) override {
    keyHandle h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(key).c_str(), 0, KEY_QUERY_VALUE, &h.key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const std::wstring valueName = win32::widen(name);
    // The value may change between the size query and the read: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0, size = 0;
      // Without a buffer this only reports the type and the size in bytes.
      LSTATUS rc = RegQueryValueExW(h.key, valueName.c_str(), nullptr, &type, nullptr, &size);
      if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
      // "abc" with its zero is 8 bytes, so 4 characters and one spare. The spare also keeps the
      // buffer from being empty.
      std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
      DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
      rc = RegQueryValueExW(h.key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
      // The stored string need not end with a zero; one zero ends it when it does.
      std::wstring_view text(buf.data(), got / sizeof(wchar_t));
      if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      return win32::narrow(text);
    }
    // The value outgrew its buffer on all four attempts.
    return std::nullopt;
  }

  bool writeStrings(const std::string& key, std::span<const registryValue> values) override {
    keyHandle h;
    // Opens the key, or creates it when it does not exist yet.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, win32::widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h.key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    for (const registryValue& v : values) {
      const std::wstring name = win32::widen(v.name);
      const std::wstring data = win32::widen(v.data);
      // A null name means the key's default value. The size counts the ending zero: "abc" is
      // stored as 8 bytes.
      RegSetValueExW(h.key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<userRegistry> currentUserRegistry() { return std::make_unique<win32Registry>(); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const std::wstring wa = win32::widen(a), wb = win32::widen(b);
  // Ordinal comparison does not depend on the user's locale.
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace qvn::platform
