// Manifests from a compromised or careless update server: paths that are
// aliases of files the run must not write, and names that collide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchsetup.h"

namespace qvn {
namespace {

using test::fileURL;
using test::patchSetup;

// Ways of writing a protected file that a byte-for-byte comparison misses.
std::vector<std::string> protectedAliases() {
  // In order: a doubled slash, a leading and an inner "." component, a backslash as separator, and
  // a trailing dot and space, which Windows drops when it opens a file.
  std::vector<std::string> aliases = {"data//optionconfig.cfg", "./data/optionconfig.cfg",
                                      "data/./launcher_auth.json", "data\\remember_token.dat",
                                      "data/optionconfig.cfg.", "data/optionconfig.cfg "};
#ifdef _WIN32
  // Only where file names ignore case do these reach the protected files. On a case-sensitive file
  // system they name other files.
  aliases.push_back("Data/OptionConfig.cfg");
  aliases.push_back("DATA/LAUNCHER_AUTH.JSON");
#endif
  return aliases;
}

TEST(HostileManifest, NoAliasOfAProtectedFileIsWritten) {
  for (const std::string& alias : protectedAliases()) {
    patchSetup s;
    s.writeLocal("data/optionconfig.cfg", "player's options");
    s.writeLocal("data/launcher_auth.json", "player's login");
    s.writeLocal("data/remember_token.dat", "player's token");
    s.list(alias, "server copy");
    // An ordinary entry that is already current. With the alias refused, the manifest would
    // otherwise hold nothing usable and the run would end with the empty-manifest message instead
    // of "Game Ready".
    s.list("client.exe", "client");
    s.writeLocal("client.exe", "client");
    s.serveManifest();
    // Served under every name a request could use, so only the run's own
    // check keeps the file.
    for (const std::string& url : {alias, std::string("data/optionconfig.cfg"), std::string("data/launcher_auth.json"),
                                   std::string("data/remember_token.dat")}) {
      s.serveFile(url, "server copy");
    }
    s.run();

    // A protected path is skipped, not treated as an error, so the rest of the manifest still
    // completes.
    EXPECT_EQ(s.state->getState().status, "Game Ready") << alias;
    EXPECT_EQ(s.readLocal("data/optionconfig.cfg"), "player's options") << alias;
    EXPECT_EQ(s.readLocal("data/launcher_auth.json"), "player's login") << alias;
    EXPECT_EQ(s.readLocal("data/remember_token.dat"), "player's token") << alias;
  }
}

// A running launcher can't be overwritten in place, so its new version lands in
// launcher.exe.update and the run asks for a restart. The upper-case spelling is expected to count
// as the launcher on every platform, since no case here depends on _WIN32.
TEST(HostileManifest, AnAliasOfTheLauncherIsFetchedBesideIt) {
  for (const std::string alias : {"./launcher.exe", ".\\LAUNCHER.EXE", "launcher.exe.", "launcher.exe "}) {
    patchSetup s;
    s.writeLocal("launcher.exe", "running launcher");
    s.list(alias, "new launcher");
    s.serveFile("launcher.exe", "new launcher");
    // Both spellings are served, so the result doesn't hinge on which case the request uses.
    s.serveFile("LAUNCHER.EXE", "new launcher");
    s.serveManifest();
    s.run();

    EXPECT_EQ(s.readLocal("launcher.exe"), "running launcher") << alias;
    // Names ending in a dot or space are dropped as entries rather than cleaned up. The alias is
    // the only entry, so the run then fails with the empty-manifest message.
    const bool refused = std::string_view(alias).ends_with('.') || std::string_view(alias).ends_with(' ');
    if (refused) {
      EXPECT_EQ(s.state->failMessage(), kPatchEmptyManifestMessage) << alias;
    } else {
      EXPECT_EQ(s.state->getState().status, "Launcher updated - restart required") << alias;
      EXPECT_EQ(s.readLocal("launcher.exe.update"), "new launcher") << alias;
    }
  }
}

// Windows reserves these names in any folder and with any extension, so the cases cover a bare
// name, one with an extension, one inside a folder and one used as the folder itself.
TEST(HostileManifest, DeviceNamesAreNotEntries) {
  patchSetup s;
  for (const char* device : {"COM1", "NUL.txt", "data/aux.pak", "lpt9/x"}) {
    s.list(device, "device");
    s.serveFile(device, "device");
  }
  s.list("client.exe", "client");
  s.serveFile("client.exe", "client");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_EQ(s.readLocal("client.exe"), "client");
  for (const char* device : {"COM1", "NUL.txt", "data/aux.pak", "lpt9/x"}) {
    // The server would have answered, so a count of 0 shows that the entry was dropped before any
    // download began.
    EXPECT_EQ(s.http.requests(fileURL(device)), 0) << device;
  }
}

// Downloads run in parallel, so if x were fetched into x.tmp while x.tmp was itself being put in
// place, one could overwrite or rename away the other's content.
TEST(HostileManifest, AListedNameIsNeverAnotherFilesTemporaryFile) {
  patchSetup s;
  // Each file's plain temporary name is listed: x's is x.tmp, x.tmp's is x.tmp.tmp.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"data/x", "new x"}, {"data/x.tmp", "new x.tmp"}, {"data/x.tmp.tmp", "new x.tmp.tmp"}};
  for (const auto& [path, content] : files) {
    s.list(path, content);
    s.serveFile(path, content);
  }
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  // Checked only after the whole run, so a file damaged by a later download shows up too.
  for (const auto& [path, content] : files) EXPECT_EQ(s.readLocal(path), content) << path;
}

TEST(HostileManifest, APathListedTwiceIsFetchedOnce) {
  patchSetup s;
  s.list("data/a.pak", "pack a");
  s.list("data/b.pak", "pack b");
  // Becomes the same path as the first entry once the doubled slash is collapsed. Two workers on
  // it would share one target.
  s.list("data//a.pak", "pack a");
#ifdef _WIN32
  s.list("DATA/A.PAK", "pack a");
#endif
  s.serveFile("data/a.pak", "pack a");
  s.serveFile("data/b.pak", "pack b");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  // The content alone would look right after two fetches, so the request count is what proves the
  // duplicate was merged.
  EXPECT_EQ(s.http.requests(fileURL("data/a.pak")), 1);
  EXPECT_EQ(s.readLocal("data/a.pak"), "pack a");
}

}  // namespace
}  // namespace qvn
