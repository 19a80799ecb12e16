#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/namefold.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#endif

namespace qvn::text {
namespace {

struct NamePair {
  std::string a;
  std::string b;
  bool oneFile;
};

const NamePair kPairs[] = {
    {"data/manifest.txt", "DATA/Manifest.TXT", true},
    {"Äpfel.txt", "äpfel.txt", true},
    {"ÀÉÎÕÜŸ", "àéîõüÿ", true},
    {"ĂĄĆŽ", "ăąćž", true},            // where upper and lower case alternate
    {"ΣΊΣΥΦΟΣ", "σίσυφοσ", true},
    {"ΣΊΣΥΦΟΣ", "σίσυφος", false},     // Windows keeps a second lower-case form apart: final sigma
    {"ς", "σ", false},
    {"ı", "I", false},
    {"ſ", "s", false},
    {"µ", "μ", false},                 // MICRO SIGN and GREEK SMALL MU
    {"Привет", "пРИВЕТ", true},
    {"Ǆ", "ǆ", true},
    {"ǅ", "ǆ", false},                 // the title-case digraph is a name of its own
    {"ᾀ", "ᾈ", true},                  // alpha with ypogegrammeni and its title case
    {"ａｂｃ", "ＡＢＣ", true},        // full-width Latin
    {"straße", "STRASSE", false},      // one unit maps to one unit: no full case mapping
    {"ß", "ẞ", false},
    {"\u212A", "k", false},            // KELVIN SIGN is upper case already; "k" upper-cases to "K"
    {"i", "\u0130", false},            // DOTTED CAPITAL I is not the upper case of "i"
    {"\U00010428", "\U00010400", false},  // outside the plane nothing is mapped
    {"a\xFF" "b", "A\xFF" "B", true},  // invalid bytes between letters
    {"a\xFF", "a\xFE", false},
};

TEST(WindowsNameKey, NamesCollideExactlyWhenWindowsSeesOneFile) {
  for (const NamePair& p : kPairs) {
    EXPECT_EQ(windowsNameKey(p.a) == windowsNameKey(p.b), p.oneFile) << p.a << " / " << p.b;
  }
}

TEST(WindowsNameKey, KeysAreUpperCaseWithInvalidBytesKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"launcher.exe", "LAUNCHER.EXE"},
      {"äpfel", "ÄPFEL"},
      {"ß", "ß"},
      {"\U00010428", "\U00010428"},
      {"x\xC3", "X\xC3"},                   // a cut sequence
      {"\xE2\x82z\x80", "\xE2\x82Z\x80"},   // a sequence broken by a letter, a stray continuation byte
      {"\xC0\xA1", "\xC0\xA1"},             // an overlong "!"
      {"\xED\xA0\x80", "\xED\xA0\x80"},     // an encoded surrogate
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(windowsNameKey(name), key) << name;
}

#ifdef _WIN32

std::string utf8Of(wchar_t unit) {
  char out[4];
  const int n = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, out, sizeof out, nullptr, nullptr);
  return std::string(out, n > 0 ? n : 0);
}

std::wstring wideOf(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? n : 0);
  return out;
}

bool systemSaysOneName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string hexOf(const std::wstring& s) {
  std::string out;
  for (wchar_t u : s) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "U+%04X ", static_cast<unsigned>(u));
    out += unit;
  }
  return out;
}

// Every unit of the plane against the system's own comparison: each unit is
// one name with its key, each key is its own key, and no two distinct keys
// are one name. Together: two units have one key exactly when the system
// sees one name.
TEST(WindowsNameKey, EveryUnitOfThePlaneFoldsAsTheSystemCompares) {
  std::vector<std::wstring> keys;
  std::string mismatches;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::wstring unit(1, static_cast<wchar_t>(u));
    const std::string key = windowsNameKey(utf8Of(unit[0]));
    const std::wstring wideKey = wideOf(key);
    if (wideKey.size() != 1) {
      mismatches += hexOf(unit) + "has a key of " + std::to_string(wideKey.size()) + " units\n";
      continue;
    }
    if (!systemSaysOneName(unit, wideKey)) mismatches += hexOf(unit) + "is not one name with its key " + hexOf(wideKey) + "\n";
    if (windowsNameKey(key) != key) mismatches += "the key " + hexOf(wideKey) + "of " + hexOf(unit) + "is not its own key\n";
    if (wideKey == unit) keys.push_back(wideKey);
  }
  // Sorted as the system orders names without case, names it sees as one
  // are neighbours.
  std::sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), 1, b.data(), 1, TRUE) == CSTR_LESS_THAN;
  });
  for (size_t i = 1; i < keys.size(); ++i) {
    if (systemSaysOneName(keys[i - 1], keys[i])) {
      mismatches += "the keys " + hexOf(keys[i - 1]) + "and " + hexOf(keys[i]) + "are one name\n";
    }
  }
  EXPECT_EQ(mismatches, "");
}

#endif

}  // namespace
}  // namespace qvn::text
