/*
 * Checks how the launcher's settings record is read from and written to launcher_auth.json in a
 * data folder. Loading is tried with a table of file contents and must give a usable record
 * whatever the file holds, while saving is compared byte for byte. A last test sends records
 * through both functions, extreme values included. Each test works in temporary folders of its
 * own, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "config/launcherauth.h"
#include "testsupport.h"

namespace qvn {

// gtest calls this to show a record when a comparison fails. It finds the function by
// argument-dependent lookup, so it stands in qvn and not in the unnamed namespace below, where
// that lookup would miss it.
void PrintTo(const launcherAuth& a, std::ostream* os) {
  *os << "{\"" << a.LastUsername << "\", slot " << a.AutoLoginCharSlot << ", enabled " << a.AutoLoginEnabled
      << ", delay " << a.AutoLoginDelay << ", remember " << a.RememberMe << "}";
}

namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

struct loadCase {
  const char* name;
  const char* file;  // null: no file at all
  launcherAuth want;
};

// Each key is judged by itself: one of the wrong type keeps its default (slot 0, delay 3) and the
// others still count. Types are not converted, so "7", 2.5 and 1 for a boolean are all refused.
// 9223372036854775808 is one more than INT64_MAX and keeps the default instead of wrapping round.
// Only a document that cannot be parsed, or is no object, loses all its keys.
const loadCase kLoadCases[] = {
    {"missing file gives the defaults", nullptr, {"", 0, false, 3, false}},
    {"empty file gives the defaults", "", {"", 0, false, 3, false}},
    {"only rememberMe keeps the other defaults", R"({"rememberMe": true})", {"", 0, false, 3, true}},
    {"every key read",
     R"({"lastUsername": "Jörg \"J\"", "autoLoginCharSlot": -2, "autoLoginEnabled": true,
         "autoLoginDelay": 9223372036854775807, "rememberMe": true})",
     {"Jörg \"J\"", -2, true, INT64_MAX, true}},
    {"wrong-typed keys keep their defaults, the others are read",
     R"({"lastUsername": 5, "autoLoginCharSlot": "7", "autoLoginEnabled": true, "autoLoginDelay": 2.5,
         "rememberMe": 1})",
     {"", 0, true, 3, false}},
    {"wrong-typed keys, the other way round",
     R"({"lastUsername": "bob", "autoLoginCharSlot": 4, "autoLoginEnabled": "true", "autoLoginDelay": 7,
         "rememberMe": null})",
     {"bob", 4, false, 7, false}},
    {"integers beyond 64 signed bits keep the default",
     R"({"autoLoginCharSlot": 9223372036854775808, "autoLoginDelay": -9223372036854775809})",
     {"", 0, false, 3, false}},
    {"unknown keys are ignored", R"({"rememberme": true, "extra": [1, 2], "autoLoginDelay": 1})",
     {"", 0, false, 1, false}},
    {"invalid JSON changes nothing, not even the keys before the fault",
     R"({"rememberMe": true, "autoLoginDelay": 5,)", {"", 0, false, 3, false}},
    {"a document that is not an object gives the defaults", R"([{"rememberMe": true}])", {"", 0, false, 3, false}},
};

TEST(LauncherAuth, LoadIsLenient) {
  for (const loadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.file != nullptr) writeFile(dir.file("launcher_auth.json"), c.file);
    EXPECT_EQ(loadLauncherAuth(dir.str()), c.want);
  }
}

// The bytes fix the order of the keys, the indent of two spaces and the absence of a newline at
// the end.
TEST(LauncherAuth, SaveWritesExactBytes) {
  struct saveCase {
    launcherAuth auth;
    const char* want;
  };
  const saveCase cases[] = {
      {{"bob", 0, false, 3, false},
       "{\n  \"lastUsername\": \"bob\",\n  \"autoLoginCharSlot\": 0,\n  \"autoLoginEnabled\": false,\n"
       "  \"autoLoginDelay\": 3,\n  \"rememberMe\": false\n}"},
      // An empty user name has no key at all.
      {{"", -1, true, 10, true},
       "{\n  \"autoLoginCharSlot\": -1,\n  \"autoLoginEnabled\": true,\n  \"autoLoginDelay\": 10,\n"
       "  \"rememberMe\": true\n}"},
  };
  for (const saveCase& c : cases) {
    TempDir dir;
    ASSERT_TRUE(saveLauncherAuth(dir.str(), c.auth));
    EXPECT_EQ(readFile(dir.file("launcher_auth.json")), c.want);
  }
}

TEST(LauncherAuth, SaveAndLoadRoundTrip) {
  const launcherAuth records[] = {
      {"", 0, false, 3, false},
      {"Jörg \"\\ </script>", INT64_MIN, true, INT64_MAX, true},
      {"bob", 3, false, 0, true},
  };
  // One folder serves all records, so each save has to replace the file before it. The last record
  // is shorter than the second, and bytes left over from that one would spoil the JSON.
  TempDir dir;
  for (const launcherAuth& auth : records) {
    ASSERT_TRUE(saveLauncherAuth(dir.str(), auth));
    EXPECT_EQ(loadLauncherAuth(dir.str()), auth);
  }
}

}  // namespace
}  // namespace qvn
