// An in-memory registry of the current user: keys by path (letter case
// ignored, as the registry does), values by name. A value held as nothing
// stands for one of another type than a string.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/text.h"
#include "platform/registry.h"

namespace qvn {

class fakeRegistry : public platform::userRegistry {
 public:
  std::optional<std::string> readString(const std::string& key, const std::string& name) override {
    const auto k = keys.find(text::toLower(key));
    if (k == keys.end()) return std::nullopt;
    const auto v = k->second.find(text::toLower(name));
    if (v == k->second.end()) return std::nullopt;
    return v->second;
  }
  bool writeStrings(const std::string& key, std::span<const platform::registryValue> values) override {
    if (refuseWrites.contains(text::toLower(key))) return false;
    auto& k = keys[text::toLower(key)];
    for (const auto& v : values) k[text::toLower(v.name)] = v.data;
    return true;
  }

  std::map<std::string, std::map<std::string, std::optional<std::string>>> keys;
  std::set<std::string> refuseWrites;  // lower-case key paths
};

}  // namespace qvn
