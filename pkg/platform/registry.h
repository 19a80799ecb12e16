// The current user's settings store: the registry under HKEY_CURRENT_USER on
// Windows. Keys are paths below the root with "\" between their parts; a
// value name of "" is the key's default value. Values are strings (REG_SZ).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qvn::platform {

struct registryValue {
  std::string name;
  std::string data;
};

class userRegistry {
 public:
  virtual ~userRegistry() = default;
  // The value when the key opens for reading and the value is a string;
  // nothing when the key or the value is missing, unreadable or of another type.
  [[nodiscard]] virtual std::optional<std::string> readString(const std::string& key, const std::string& name) = 0;
  // Creates the key and any missing keys above it (or opens it) for writing
  // and sets the values; false only when the key could not be had. The
  // values' own results are not reported.
  [[nodiscard]] virtual bool writeStrings(const std::string& key, std::span<const registryValue> values) = 0;
};

// The running user's registry; null where the platform has none (natively).
std::unique_ptr<userRegistry> currentUserRegistry();

// Whether two texts are equal ignoring letter case, as the platform compares
// names: Unicode simple case folding (CompareStringOrdinal on Windows).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qvn::platform
