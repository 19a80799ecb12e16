// The names a manifest may list together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/listednames.h"
#include "patch/manifest.h"
#include "patchsetup.h"

namespace qvn {
namespace {

using test::patchSetup;

// Each with a content of its own.
std::vector<manifestEntry> entries(std::initializer_list<const char*> paths) {
  // The hash is taken from the path text itself, so two different paths never count as one content
  // by accident. Names that differ only in case, such as "Client.exe" and "client.EXE", thus get
  // two hashes, which is what makes such a pair refusable.
  std::vector<manifestEntry> list;
  for (const char* p : paths) list.push_back({test::xxh64Hex(p), p, 1, ""});
  return list;
}

TEST(ListedNames, TheLaunchersOwnFilesAndNamesWindowsTakesForOneAreRefused) {
  struct Case {
    // At least one entry is needed: the trace below reads the front of the list.
    std::vector<manifestEntry> listed;
    const char* refusedFor;  // "" when accepted
  } cases[] = {
      {entries({"client.exe", "data/a.map", "launcher.exe"}), ""},
      {entries({"a.txt", "a.txt"}), ""},  // listed twice: fetched once
      {{{"0123456789abcdef", "data/a.pak", 1, ""}, {"0123456789abcdef", "DATA/A.PAK", 1, ""}}, ""},  // one content
      // The player's login and token: passed over where listed, as ever.
      {entries({"data/launcher_auth.json", "data/remember_token.dat"}), ""},
      {entries({"data/update_release.txt"}), "data/update_release.txt"},
      {entries({"Data/Manifest.TXT"}), "Data/Manifest.TXT"},
      {entries({"launcher.exe.update"}), "launcher.exe.update"},
      {entries({"data/entry_token.dat"}), "data/entry_token.dat"},
      {entries({"Client.exe", "client.EXE"}), "both Client.exe and client.EXE"},
      {entries({"\xC3\x84pfel.txt", "\xC3\xA4pfel.txt"}), "both \xC3\x84pfel.txt and \xC3\xA4pfel.txt"},
      {entries({"maps/\xCE\xA3.map", "maps/\xCF\x83.map"}), "both maps/"},
  };
  for (const Case& c : cases) {
    const Status checked = checkListedNames(c.listed);
    SCOPED_TRACE(c.listed.front().path);
    if (*c.refusedFor == '\0') {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      // A substring is enough, so "both maps/" can stand for a message that goes on with two Greek
      // names.
      EXPECT_NE(checked.error().text().find(c.refusedFor), std::string::npos) << checked.error().text();
    }
  }
}

// Refused before any file changes; with a saved copy, the copy stands in and
// the status says the update was refused.
TEST(ListedNames, ARunRefusesSuchAManifestBeforeAnyFileChanges) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "with a saved copy" : "without one");
    patchSetup s;
    s.writeLocal("Apfel.txt", "old");
    // The copy matches the local "old" in hash and size, so a run that falls back on it has
    // nothing to fetch.
    if (copy) saveManifest(s.install.str(), {{test::xxh64Hex("old"), "Apfel.txt", 3, ""}});
    // These two names differ only in the case of their first letter and have different contents,
    // which alone makes the list refusable.
    s.list("\xC3\x84pfel.txt", "upper");
    s.list("\xC3\xA4pfel.txt", "lower");
    // A plain, fetchable update in the same list: if the run acted on any part of the list, this
    // file would change and its request count would leave 0.
    s.list("Apfel.txt", "new");
    s.serveFile("Apfel.txt", "new");
    s.serveManifest();
    s.run();

    EXPECT_EQ(s.readLocal("Apfel.txt"), "old");
    EXPECT_EQ(s.http.requests(test::fileURL("Apfel.txt")), 0);
    if (copy) {
      ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
      EXPECT_TRUE(s.state->updateRefused());
      EXPECT_EQ(s.state->getState().status, "Update refused: the file list is malformed");
    } else {
      ASSERT_TRUE(s.state->hasFailed());
      EXPECT_NE(s.state->failMessage().find("\xC3\x84pfel.txt and \xC3\xA4pfel.txt"), std::string::npos)
          << s.state->failMessage();
      // A refused list must not be saved, or the next start would take it for a good copy.
      EXPECT_FALSE(s.localExists("data/manifest.txt"));
    }
  }
}

}  // namespace
}  // namespace qvn
