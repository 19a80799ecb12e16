// The screens on the real Launcher and the fake window host, against the dev
// login service in this process: sign-in, the screen changes after it, the
// character screen's requests and the auto-login countdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "config/launcherauth.h"
#include "data.h"
#include "keyfolder.h"
#include "launcherfixture.h"
#include "modernqvn/protocol/decoder.h"
#include "platform/files.h"
#include "service.h"
#include "testsupport.h"

namespace qvn::test {
namespace {

// The lobby the end-to-end script of the screens plays too
// (tests/support/lobby.json): two servers, "demo" with Aldric and Lyra on the
// second, "full" with all six slots taken.
const std::string& twoServers() {
  static const std::string text = readFile(QVN_TEST_LOBBY);
  return text;
}

constexpr char kOneServer[] = R"({
  "servers": [{"id": 7, "name": "Solo", "online": true, "players": 1, "host": "127.0.0.1", "port": 7001}],
  "accounts": [{"user": "demo", "password": "secret"}]
})";

constexpr char kNoServer[] = R"({"servers": [], "accounts": [{"user": "demo", "password": "secret"}]})";

constexpr point kLoginButton{300, 314}, kRememberMe{150, 272}, kNameField{200, 195}, kPasswordField{200, 245};
constexpr point kEnterGame{435, 364}, kDelete{335, 364}, kCreate{245, 364}, kConfirmDelete{252, 278};
constexpr point kDelayLeft{489, 399}, kDelayRight{544, 399}, kAutoLoginBox{47, 398};

point slotPoint(int slot) { return {135 + 165 * (slot % 3), 151 + 85 * (slot / 3)}; }

class Screens : public testing::Test {
 protected:
  // An installed game has its data folder.
  void SetUp() override { orThrow(platform::makeDirectories(l().dataDir), "data folder"); }

  void serve(std::string_view data, devlogin::faultKnobs faults = {}) {
    protocol::InstallCommandTable();
    auto lobby = devlogin::parseLobbyData(data);
    ASSERT_TRUE(lobby) << lobby.error().text();
    devlogin::devloginConfig config;
    config.faults = faults;
    auto s = devlogin::service::start(config, std::move(*lobby));
    ASSERT_TRUE(s) << s.error().text();
    service = std::move(*s);
    l().config.ServerIP = "127.0.0.1";
    l().config.ServerPort = service->port();
    // Replies come at once; a silent service is waited for briefly.
    const auto wait = faults.silent ? std::chrono::milliseconds(200) : std::chrono::milliseconds(10000);
    l().loginWaits = {wait, wait, wait, wait};
    l().udp = std::make_unique<udpClient>(l().loginWaits);
  }

  Launcher& l() { return f.l(); }
  std::string dataDir() { return l().dataDir; }
  void type(std::string_view s) {
    for (char c : s) f.send(WM_CHAR_MESSAGE, static_cast<unsigned char>(c));
  }
  // Whether the launcher took the key (else it went to the system's default processing).
  bool key(uint64_t vk) {
    const size_t before = f.host.defaultHandled.size();
    f.send(WM_KEYDOWN_MESSAGE, vk);
    return f.host.defaultHandled.size() == before;
  }
  // Types the account and password into the login screen and presses Login.
  void logIn(std::string_view user, std::string_view password, bool remember = false) {
    f.click(kNameField.x, kNameField.y);
    type(user);
    f.click(kPasswordField.x, kPasswordField.y);
    type(password);
    if (remember != l().loginScreen->rememberMe.checked) f.click(kRememberMe.x, kRememberMe.y);
    key(VK_RETURN_KEY);
  }
  bool loginEnded() {
    return f.pumpUntil([&] { return !l().loginScreen->loading; });
  }
  bool onScreen(shownScreen s) {
    return f.pumpUntil([&] { return shown(l()) == s && !l().loginScreen->loading; });
  }
  // Draws a frame, so that every screen's buttons are placed.
  void draw() { l().updateLayeredWindow(); }

  keyFolder keys;  // where the remember token's key lives, for this test alone
  launcherFixture f;
  std::unique_ptr<devlogin::service> service;
};

TEST_F(Screens, ThePingShowsCheckingThenOnline) {
  serve(twoServers());
  l().startFirstLoginTask();
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusChecking);
  EXPECT_TRUE(f.pumpUntil([&] { return l().loginScreen->serverStatus != kStatusChecking; }));
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusOnline);
}

TEST_F(Screens, AnUnansweredPingShowsOffline) {
  serve(twoServers(), {.silent = true});
  l().startFirstLoginTask();
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusChecking);
  EXPECT_TRUE(f.pumpUntil([&] { return l().loginScreen->serverStatus != kStatusChecking; }));
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusOffline);
}

TEST_F(Screens, EmptyFieldsAskForBothAndSendNothing) {
  serve(twoServers());
  const size_t before = l().tasksStarted();
  type("demo");  // the name field has the focus at first
  key(VK_RETURN_KEY);
  EXPECT_EQ(l().loginScreen->errorMsg, kCredentialsRequired);
  EXPECT_FALSE(l().loginScreen->loading);
  EXPECT_EQ(l().tasksStarted(), before);
}

TEST_F(Screens, ARefusedPasswordShowsTheServicesReason) {
  serve(twoServers());
  logIn("demo", "wrong");
  EXPECT_TRUE(l().loginScreen->loading);
  // While the login runs the button reads "...", typing and the Exit button do nothing.
  type("x");
  f.click(20, 480);
  EXPECT_FALSE(l().fadingOut);
  ASSERT_TRUE(loginEnded());
  EXPECT_EQ(l().loginScreen->errorMsg, "Invalid username or password");
  EXPECT_EQ(l().loginScreen->password.getText(), "wrong");
  EXPECT_EQ(shown(l()), screenLogin);
  EXPECT_FALSE(hasRememberToken(dataDir()));
}

TEST_F(Screens, ASilentServiceIsNotResponding) {
  serve(twoServers(), {.silent = true});
  logIn("demo", "secret");
  ASSERT_TRUE(loginEnded());
  EXPECT_EQ(l().loginScreen->errorMsg, "Server not responding (127.0.0.1)");
}

TEST_F(Screens, RememberedLoginWithTwoServersChoosesTheSecond) {
  serve(twoServers());
  logIn("demo", "secret", true);
  ASSERT_TRUE(onScreen(screenServerSelect));
  EXPECT_TRUE(hasRememberToken(dataDir()));
  const launcherAuth saved = loadLauncherAuth(dataDir());
  EXPECT_EQ(saved.LastUsername, "demo");
  EXPECT_TRUE(saved.RememberMe);
  EXPECT_EQ(l().serverScreen->selected, 0);
  draw();
  f.click(300, 190 + 30);  // the second row
  EXPECT_EQ(l().serverScreen->selected, 1);
  f.click(300, 203);  // the gap between the rows: taken, nothing chosen
  EXPECT_EQ(l().serverScreen->selected, 1);
  EXPECT_FALSE(key('A'));
  EXPECT_TRUE(key(VK_RETURN_KEY));
  ASSERT_TRUE(onScreen(screenCharSelect));
  EXPECT_EQ(l().charScreen->serverID, 9);
  ASSERT_EQ(l().charScreen->chars.size(), 2u);
  EXPECT_EQ(l().charScreen->selected, l().charScreen->chars.front().Slot);  // the first character listed
  EXPECT_TRUE(key(VK_ESCAPE_KEY));
  EXPECT_EQ(shown(l()), screenLogin);
  EXPECT_EQ(l().loginScreen->password.getText(), "secret");  // as it was left
}

TEST_F(Screens, AnUncheckedRememberMeForgetsASavedToken) {
  serve(twoServers());
  ASSERT_TRUE(saveRememberToken(dataDir(), "demo", "old-token"));
  logIn("demo", "secret", false);
  ASSERT_TRUE(onScreen(screenServerSelect));
  EXPECT_FALSE(hasRememberToken(dataDir()));
  EXPECT_FALSE(loadLauncherAuth(dataDir()).RememberMe);
}

TEST_F(Screens, OneServerOrNoneGoesStraightToTheCharacters) {
  const struct {
    const char* data;
    int64_t serverID;
  } cases[] = {{kOneServer, 7}, {kNoServer, 0}};
  for (const auto& c : cases) {
    serve(c.data);
    show(l(), screenLogin);
    l().loginScreen->username.setText("");
    l().loginScreen->password.setText("");
    logIn("demo", "secret");
    ASSERT_TRUE(onScreen(screenCharSelect));
    EXPECT_EQ(l().charScreen->serverID, c.serverID);
    EXPECT_TRUE(l().charScreen->chars.empty());
    EXPECT_EQ(l().charScreen->selected, -1);
    EXPECT_EQ(l().serverScreen, nullptr);
  }
}

TEST_F(Screens, ASavedTokenLogsInByItselfOnceAndIsReplaced) {
  serve(twoServers());
  logIn("demo", "secret", true);
  ASSERT_TRUE(onScreen(screenServerSelect));
  const auto first = loadRememberToken(dataDir());
  ASSERT_TRUE(first);

  // The next start: the patch view, a fresh login screen and the saved token.
  show(l(), screenPatch);
  l().serverScreen = nullptr;
  l().loginScreen = newLoginScreen(loadLauncherAuth(dataDir()));
  l().startFirstLoginTask();
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusChecking);
  EXPECT_EQ(l().loginScreen->username.getText(), "demo");
  ASSERT_TRUE(onScreen(screenServerSelect));
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusOnline);
  const auto second = loadRememberToken(dataDir());
  ASSERT_TRUE(second);
  EXPECT_NE(second->Token, first->Token);

  // The old token was used up: a login with it is refused, and forgotten.
  ASSERT_TRUE(saveRememberToken(dataDir(), "demo", first->Token));
  show(l(), screenPatch);
  l().loginScreen = newLoginScreen(loadLauncherAuth(dataDir()));
  l().startFirstLoginTask();
  ASSERT_TRUE(loginEnded());
  EXPECT_EQ(shown(l()), screenPatch);
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusOnline);
  EXPECT_EQ(l().loginScreen->errorMsg, "");
  EXPECT_EQ(l().loginScreen->username.getText(), "demo");
  EXPECT_FALSE(hasRememberToken(dataDir()));
}

TEST_F(Screens, ATokenLoginToASilentServiceShowsOfflineAndForgetsTheToken) {
  serve(twoServers(), {.silent = true});
  ASSERT_TRUE(saveRememberToken(dataDir(), "demo", "tok"));
  l().startFirstLoginTask();
  ASSERT_TRUE(loginEnded());
  EXPECT_EQ(l().loginScreen->serverStatus, kStatusOffline);
  EXPECT_FALSE(hasRememberToken(dataDir()));
}

TEST_F(Screens, AnUnreadableTokenFileIsDeletedAndThePingRuns) {
  serve(twoServers());
  writeFile(dataDir() + "/remember_token.dat", "not protected data");
  l().startFirstLoginTask();
  EXPECT_FALSE(hasRememberToken(dataDir()));
  EXPECT_FALSE(l().loginScreen->loading);
  EXPECT_TRUE(f.pumpUntil([&] { return l().loginScreen->serverStatus == kStatusOnline; }));
}

// A choice of the player that cannot be saved (a folder stands where its
// file goes) is told in the error dialog with the reason, and what the
// choice was part of goes on.
TEST_F(Screens, AChoiceThatCannotBeSavedIsTold) {
  constexpr point kSetup{480, 480};
  const auto blockSave = [&](const char* file) {
    std::filesystem::remove(std::filesystem::u8path(dataDir() + "/" + file));
    orThrow(platform::makeDirectories(dataDir() + "/" + file), file);
  };
  const auto logInTo = [&](bool remember, shownScreen next) {
    show(l(), screenLogin);
    l().loginScreen->username.setText("");
    l().loginScreen->password.setText("");
    logIn("demo", "secret", remember);
    return onScreen(next);
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<bool()> choose;  // false when the step it belongs to did not go on
    const char* told;
  };
  const std::vector<Case> cases = {
      {"the settings panel", "general.cfg",
       [&] {
         blockSave("general.cfg");
         f.click(kSetup.x, kSetup.y);
         f.click(kSetup.x, kSetup.y);
         return !l().settings.visible;
       },
       kSettingsNotSaved},
      {"the login preferences", "launcher_auth.json",
       [&] {
         blockSave("launcher_auth.json");
         return logInTo(false, screenServerSelect);
       },
       kLoginPreferencesNotSaved},
      {"the remember-me token", "remember_token.dat",
       [&] {
         blockSave("remember_token.dat");
         return logInTo(true, screenServerSelect);
       },
       kRememberMeNotSaved},
      {"forgetting the remember-me token", "remember_token.dat",
       [&] {
         blockSave("remember_token.dat");
         return logInTo(false, screenServerSelect);
       },
       kSavedLoginNotRemoved},
      {"the auto-login preferences", "launcher_auth.json",
       [&] {
         if (!logInTo(false, screenServerSelect)) return false;
         key(VK_RETURN_KEY);
         if (!onScreen(screenCharSelect)) return false;
         draw();
         blockSave("launcher_auth.json");
         f.click(kAutoLoginBox.x, kAutoLoginBox.y);
         return l().charScreen->autoLoginCheck.checked;
       },
       kLoginPreferencesNotSaved},
  };
  serve(twoServers());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    l().dialogs.errorDlg.reset();
    EXPECT_TRUE(c.choose());
    if (f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); })) {
      const std::string& message = l().dialogs.errorDlg->message;
      EXPECT_TRUE(message.starts_with(c.told)) << message;
      EXPECT_GT(message.size(), std::string_view(c.told).size()) << "the reason";
      EXPECT_FALSE(l().dialogs.errorDlg->fatal);
    } else {
      ADD_FAILURE() << "nothing was told";
    }
    std::filesystem::remove(std::filesystem::u8path(dataDir() + "/" + c.file));
  }
}

TEST_F(Screens, EscapeOnTheLoginScreenClosesTheLauncher) {
  serve(twoServers());
  EXPECT_TRUE(key(VK_ESCAPE_KEY));
  f.deliverPosted();
  EXPECT_TRUE(l().fadingOut);
}

TEST_F(Screens, APanelClickOnNoControlTakesTheFocusAway) {
  serve(twoServers());
  f.click(300, 160);
  EXPECT_EQ(l().loginScreen->focus.focused(), nullptr);
  type("abc");
  EXPECT_EQ(l().loginScreen->username.getText(), "");
  key(VK_TAB_KEY);
  type("abc");
  EXPECT_EQ(l().loginScreen->username.getText(), "abc");
  f.host.keysDown[VK_SHIFT_KEY] = true;
  key(VK_TAB_KEY);  // back round to the password
  f.host.keysDown.clear();
  EXPECT_TRUE(l().loginScreen->password.focused);
}

// Signs in as user and waits for the character screen.
class CharScreen : public Screens {
 protected:
  void open(const char* user = "demo", const char* password = "secret", launcherAuth auth = {}) {
    ASSERT_TRUE(saveLauncherAuth(dataDir(), auth));
    serve(twoServers());
    logIn(user, password);
    ASSERT_TRUE(onScreen(screenServerSelect));
    key(VK_RETURN_KEY);
    ASSERT_TRUE(onScreen(screenCharSelect));
    draw();
  }
  std::vector<std::string> entryTokenLines() {
    const std::string text = readFile(dataDir() + "/entry_token.dat");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
};

TEST_F(CharScreen, EnterGameWritesTheEntryTokenAndStartsTheGameOnce) {
  open();
  f.click(slotPoint(0).x, slotPoint(0).y);
  EXPECT_EQ(l().charScreen->selected, 0);
  const size_t before = l().tasksStarted();
  f.click(kEnterGame.x, kEnterGame.y);
  key(VK_RETURN_KEY);  // a second entry while the first runs is ignored
  EXPECT_EQ(l().tasksStarted(), before + 1);
  ASSERT_TRUE(f.pumpUntil([&] { return l().gameLaunched.load(); }));
  const auto lines = entryTokenLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "demo");
  EXPECT_EQ(lines[1], "0");
  EXPECT_EQ(lines[2], "10.1.2.3");
  EXPECT_EQ(lines[3], "8014");
  EXPECT_FALSE(lines[4].empty());
  EXPECT_EQ(loadLauncherAuth(dataDir()).AutoLoginCharSlot, 0);
}

TEST_F(CharScreen, AnAddressRefusalShowsTheErrorDialogAndAllowsAnotherTry) {
  open();
  service.reset();
  serve(kOneServer);  // a service that does not know this session
  f.click(kEnterGame.x, kEnterGame.y);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_EQ(l().dialogs.errorDlg->title, "Error");
  EXPECT_FALSE(l().dialogs.errorDlg->fatal);
  EXPECT_FALSE(l().dialogs.errorDlg->message.empty());
  EXPECT_FALSE(l().gameLaunched);
  EXPECT_FALSE(l().charScreen->entering);
  EXPECT_EQ(shown(l()), screenCharSelect);
  EXPECT_FALSE(platform::fileStatus(dataDir() + "/entry_token.dat"));
}

TEST_F(CharScreen, AnAddressThatWouldForgeEntryTokenLinesIsRefused) {
  open();
  service.reset();
  serve(R"({"servers": [{"id": 4, "name": "A", "host": "10.0.0.1\n9.9.9.9", "port": 7001}],
            "accounts": [{"user": "demo", "password": "secret",
                          "characters": [{"slot": 0, "name": "Aldric", "class": 0, "level": 1, "server": 4}]}]})");
  key(VK_ESCAPE_KEY);  // back to the login screen, whose fields kept their texts
  key(VK_RETURN_KEY);  // the same account, on this service
  ASSERT_TRUE(onScreen(screenCharSelect));
  f.click(kEnterGame.x, kEnterGame.y);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_EQ(l().dialogs.errorDlg->message, "the game server's address is not valid");
  EXPECT_FALSE(l().gameLaunched);
  EXPECT_FALSE(platform::fileStatus(dataDir() + "/entry_token.dat"));
}

TEST_F(CharScreen, AnEntryTokenThatCannotBeWrittenStartsNothing) {
  open();
  ASSERT_TRUE(platform::makeDirectories(dataDir() + "/entry_token.dat"));  // a folder in its place
  f.click(slotPoint(0).x, slotPoint(0).y);
  f.click(kEnterGame.x, kEnterGame.y);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_EQ(l().dialogs.errorDlg->message.rfind("The entry token could not be written: ", 0), 0u)
      << l().dialogs.errorDlg->message;
  EXPECT_FALSE(l().gameLaunched);
  EXPECT_EQ(f.clientStarts, 0);
  EXPECT_FALSE(l().charScreen->entering);
  EXPECT_EQ(f.audio->stops, 0);
}

TEST_F(CharScreen, AClientThatCannotStartIsNamedAndTheLauncherStays) {
  open();
  l().startClient = startInstalledClient;  // the real start: the install folder has no client.exe
  f.click(slotPoint(0).x, slotPoint(0).y);
  f.click(kEnterGame.x, kEnterGame.y);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  const std::string& message = l().dialogs.errorDlg->message;
  EXPECT_EQ(message.rfind("The game could not be started: ", 0), 0u) << message;
  EXPECT_NE(message.find(path::join(l().installDir, "client.exe")), std::string::npos) << message;
  EXPECT_FALSE(l().gameLaunched);
  EXPECT_FALSE(l().charScreen->entering);
  EXPECT_EQ(f.audio->stops, 0);
  EXPECT_EQ(shown(l()), screenCharSelect);
  f.deliverPosted();  // no close request is waiting
  EXPECT_FALSE(l().fadingOut);
  EXPECT_EQ(f.host.destroyed, 0);
}

TEST_F(CharScreen, AnAddressWithoutAHostOrAPortIsRefused) {
  const char* services[] = {
      R"({"servers": [{"id": 4, "name": "A", "host": "", "port": 7001}],
          "accounts": [{"user": "demo", "password": "secret",
                        "characters": [{"slot": 0, "name": "Aldric", "class": 0, "level": 1, "server": 4}]}]})",
      R"({"servers": [{"id": 4, "name": "A", "host": "10.0.0.1", "port": 0}],
          "accounts": [{"user": "demo", "password": "secret",
                        "characters": [{"slot": 0, "name": "Aldric", "class": 0, "level": 1, "server": 4}]}]})",
  };
  open();
  for (const char* data : services) {
    SCOPED_TRACE(data);
    service.reset();
    serve(data);
    l().dialogs.errorDlg.reset();
    key(VK_ESCAPE_KEY);  // back to the login screen, whose fields kept their texts
    key(VK_RETURN_KEY);  // the same account, on this service
    ASSERT_TRUE(onScreen(screenCharSelect));
    draw();
    f.click(kEnterGame.x, kEnterGame.y);
    ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
    EXPECT_EQ(l().dialogs.errorDlg->message, "the game server's address is not valid");
    EXPECT_FALSE(l().gameLaunched);
    EXPECT_EQ(f.clientStarts, 0);
    EXPECT_FALSE(platform::fileStatus(dataDir() + "/entry_token.dat"));
  }
}

// A refusal and a lost request each say what happened; the list stays.
TEST_F(CharScreen, AFailedDeletionShowsWhy) {
  open();
  // A character the service does not have: it refuses the deletion.
  l().charScreen->chars.push_back({.Slot = 3, .Name = "Ghost"});
  f.click(slotPoint(3).x, slotPoint(3).y);
  f.click(kDelete.x, kDelete.y);
  draw();
  f.click(kConfirmDelete.x, kConfirmDelete.y);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_EQ(l().dialogs.errorDlg->message, "Character deletion failed");
  EXPECT_FALSE(l().dialogs.errorDlg->fatal);
  EXPECT_FALSE(l().charScreen->deleting);
  EXPECT_NE(l().charScreen->charInSlot(3), nullptr);

  // The transport's reason: a service that does not know this session.
  l().dialogs.errorDlg.reset();
  service.reset();
  serve(kOneServer);
  f.click(slotPoint(1).x, slotPoint(1).y);
  f.click(kDelete.x, kDelete.y);
  draw();
  key(VK_RETURN_KEY);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_FALSE(l().dialogs.errorDlg->message.empty());
  EXPECT_NE(l().dialogs.errorDlg->message, "Character deletion failed");
  EXPECT_NE(l().charScreen->charInSlot(1), nullptr);
}

TEST_F(CharScreen, DeleteAsksFirstThenRemovesTheCharacter) {
  open();
  f.click(slotPoint(1).x, slotPoint(1).y);
  f.click(kDelete.x, kDelete.y);
  ASSERT_TRUE(l().charScreen->confirmDelete);
  draw();
  const size_t before = l().tasksStarted();
  f.click(300, 200);  // outside its buttons: nothing
  EXPECT_TRUE(l().charScreen->confirmDelete);
  EXPECT_EQ(l().tasksStarted(), before);
  f.click(kConfirmDelete.x, kConfirmDelete.y);
  EXPECT_FALSE(l().charScreen->confirmDelete);
  f.click(kDelete.x, kDelete.y);  // the slot still shows Lyra: the confirmation again
  key(VK_RETURN_KEY);             // a second deletion while the first runs is ignored
  EXPECT_EQ(l().tasksStarted(), before + 1);
  ASSERT_TRUE(f.pumpUntil([&] { return !l().charScreen->deleting; }));
  EXPECT_EQ(l().charScreen->charInSlot(1), nullptr);
  EXPECT_NE(l().charScreen->charInSlot(0), nullptr);
  EXPECT_EQ(l().charScreen->selected, 1);
  EXPECT_FALSE(l().charScreen->enterEnabled(l()));
}

TEST_F(CharScreen, CreationChecksTheNameThenMakesTheCharacterInTheSlot) {
  open();
  f.click(slotPoint(2).x, slotPoint(2).y);  // empty: the creation screen for slot 2
  ASSERT_EQ(shown(l()), screenCharCreate);
  EXPECT_EQ(l().createScreen->slot, 2);
  draw();
  const size_t before = l().tasksStarted();
  type("Sigma");
  key(VK_RETURN_KEY);
  EXPECT_EQ(l().createScreen->errorMsg, "Name contains a reserved word");
  EXPECT_EQ(l().tasksStarted(), before);
  f.click(358, 226);  // ">": Archer
  for (int i = 0; i < 5; ++i) key(VK_BACK_KEY);
  type("Rowan");
  f.click(347, 294);  // Create
  ASSERT_TRUE(f.pumpUntil([&] { return shown(l()) == screenCharSelect; }));
  EXPECT_EQ(l().charScreen->selected, 2);
  const charInfo* made = l().charScreen->charInSlot(2);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "Rowan");
  EXPECT_EQ(made->Class, 1);
  EXPECT_EQ(l().charScreen->serverID, 4);  // kept from the record it replaces
  EXPECT_FALSE(l().autoLoginActive);
}

TEST_F(CharScreen, EscapeOrCancelLeavesTheCreationWithoutARequest) {
  open();
  f.click(kCreate.x, kCreate.y);  // the first free slot
  ASSERT_EQ(shown(l()), screenCharCreate);
  EXPECT_EQ(l().createScreen->slot, 2);
  const auto record = l().charScreen;
  key(VK_ESCAPE_KEY);
  EXPECT_EQ(shown(l()), screenCharSelect);
  EXPECT_EQ(l().charScreen, record);
}

TEST_F(CharScreen, WithAllSlotsTakenCreateUsesSlotZero) {
  open("full", "pw");
  f.click(kCreate.x, kCreate.y);
  ASSERT_EQ(shown(l()), screenCharCreate);
  EXPECT_EQ(l().createScreen->slot, 0);
}

TEST_F(CharScreen, TheAutoLoginPreferencesAreSavedAtEachChange) {
  open();
  f.click(kAutoLoginBox.x, kAutoLoginBox.y);
  EXPECT_TRUE(loadLauncherAuth(dataDir()).AutoLoginEnabled);
  const struct {
    point at;
    int64_t delay;
  } clicks[] = {{kDelayRight, 3}, {kDelayLeft, 2}, {kDelayLeft, 1}, {kDelayLeft, 0}, {kDelayLeft, 0},
                {kDelayRight, 1}};
  for (const auto& c : clicks) {
    f.click(c.at.x, c.at.y);
    EXPECT_EQ(l().charScreen->autoLoginDelay, c.delay);
    EXPECT_EQ(loadLauncherAuth(dataDir()).AutoLoginDelay, c.delay);
  }
  const launcherAuth saved = loadLauncherAuth(dataDir());
  EXPECT_EQ(saved.LastUsername, "demo");  // kept from the login
  EXPECT_EQ(saved.AutoLoginCharSlot, l().charScreen->selected);
  f.click(slotPoint(1).x, slotPoint(1).y);  // a selection alone is not saved
  EXPECT_EQ(loadLauncherAuth(dataDir()).AutoLoginCharSlot, saved.AutoLoginCharSlot);
  f.click(kDelayLeft.x, kDelayLeft.y);
  EXPECT_EQ(loadLauncherAuth(dataDir()).AutoLoginCharSlot, 1);
}

TEST_F(CharScreen, ADelayCountsDownAndEntersAtTheThirdTick) {
  open("demo", "secret", {.AutoLoginCharSlot = 0, .AutoLoginEnabled = true, .AutoLoginDelay = 3});
  EXPECT_TRUE(l().autoLoginActive);
  EXPECT_TRUE(f.host.timerRunning(kAutoLoginTimer));
  EXPECT_EQ(l().autoLoginCountdown, 3);
  key(VK_ESCAPE_KEY);  // back to the login screen: the countdown goes on
  f.timer(kAutoLoginTimer);
  EXPECT_EQ(l().autoLoginCountdown, 2);
  f.timer(kAutoLoginTimer);
  EXPECT_EQ(l().autoLoginCountdown, 1);
  const size_t before = l().tasksStarted();
  f.timer(kAutoLoginTimer);
  EXPECT_FALSE(l().autoLoginActive);
  EXPECT_FALSE(f.host.timerRunning(kAutoLoginTimer));
  EXPECT_EQ(l().tasksStarted(), before + 1);
  ASSERT_TRUE(f.pumpUntil([&] { return l().gameLaunched.load(); }));
  EXPECT_EQ(entryTokenLines().at(1), "0");
}

TEST_F(CharScreen, AClickStopsTheCountdownUnlessTheConfirmationIsOpen) {
  open("demo", "secret", {.AutoLoginCharSlot = 1, .AutoLoginEnabled = true, .AutoLoginDelay = 2});
  f.click(kDelete.x, kDelete.y);  // this click stops it
  EXPECT_FALSE(l().autoLoginActive);
  EXPECT_FALSE(f.host.timerRunning(kAutoLoginTimer));
  EXPECT_EQ(l().autoLoginCountdown, 2);
  l().startAutoLogin();
  ASSERT_TRUE(l().charScreen->confirmDelete);
  f.click(5, 5);
  EXPECT_TRUE(l().autoLoginActive);
}

TEST_F(CharScreen, NoDelayEntersAtOnce) {
  open("demo", "secret", {.AutoLoginCharSlot = 1, .AutoLoginEnabled = true, .AutoLoginDelay = 0});
  EXPECT_FALSE(l().autoLoginActive);
  EXPECT_FALSE(f.host.timerRunning(kAutoLoginTimer));
  ASSERT_TRUE(f.pumpUntil([&] { return l().gameLaunched.load(); }));
  EXPECT_EQ(entryTokenLines().at(1), "1");
}

TEST_F(CharScreen, ANegativeSavedDelayEntersAtOnce) {
  open("demo", "secret", {.AutoLoginCharSlot = 0, .AutoLoginEnabled = true, .AutoLoginDelay = -4});
  EXPECT_FALSE(l().autoLoginActive);
  ASSERT_TRUE(f.pumpUntil([&] { return l().gameLaunched.load(); }));
  EXPECT_EQ(entryTokenLines().at(1), "0");
}

TEST_F(Screens, ASavedSlotNowEmptyStaysSelectedAndEnterIsDisabled) {
  serve(twoServers());
  ASSERT_TRUE(saveLauncherAuth(dataDir(), {.AutoLoginCharSlot = 4, .AutoLoginEnabled = true, .AutoLoginDelay = 2}));
  logIn("demo", "secret");
  ASSERT_TRUE(onScreen(screenServerSelect));
  key(VK_RETURN_KEY);
  ASSERT_TRUE(onScreen(screenCharSelect));
  EXPECT_EQ(l().charScreen->selected, 4);
  EXPECT_FALSE(l().charScreen->enterEnabled(l()));
  EXPECT_TRUE(l().autoLoginActive);
  f.timer(kAutoLoginTimer);
  const size_t before = l().tasksStarted();
  f.timer(kAutoLoginTimer);  // the end of the countdown: nothing to enter with
  EXPECT_FALSE(l().autoLoginActive);
  EXPECT_EQ(l().tasksStarted(), before);
}

// With a slow service the window must not wait for the character list, and
// nothing pressed meanwhile may reach the character selection.
TEST_F(Screens, ChoosingAServerAsksInTheBackgroundAndTakesNoInputMeanwhile) {
  serve(twoServers());
  logIn("demo", "secret");
  ASSERT_TRUE(onScreen(screenServerSelect));
  draw();
  const size_t before = l().tasksStarted();
  EXPECT_TRUE(key(VK_RETURN_KEY));
  // Back at once: the list comes through the window's queue, not yet delivered.
  EXPECT_EQ(shown(l()), screenServerSelect);
  EXPECT_TRUE(l().serverScreen->loading);
  EXPECT_EQ(l().tasksStarted(), before + 1);
  key(VK_RETURN_KEY);
  key(VK_DOWN_KEY);
  key(VK_ESCAPE_KEY);
  f.click(300, 220);  // the second row
  f.click(252, 335);  // Back
  EXPECT_EQ(shown(l()), screenServerSelect);
  EXPECT_EQ(l().serverScreen->selected, 0);
  ASSERT_TRUE(f.pumpUntil([&] { return shown(l()) == screenCharSelect; }));
  EXPECT_FALSE(l().serverScreen->loading);
  EXPECT_EQ(l().charScreen->serverID, 4);
  ASSERT_NE(l().charScreen->charInSlot(l().charScreen->selected), nullptr);  // a character is preselected
  EXPECT_EQ(l().tasksStarted(), before + 1);  // and nothing entered the game with it
  // The marker: Enter now reaches the character selection and enters.
  key(VK_RETURN_KEY);
  EXPECT_EQ(l().tasksStarted(), before + 2);
  ASSERT_TRUE(f.pumpUntil([&] { return l().gameLaunched.load(); }));
  EXPECT_EQ(f.clientStarts, 1);
}

// An account must never look empty because its list did not come.
TEST_F(Screens, ACharacterListThatCannotBeLoadedIsSaidAndTheServerChoiceStays) {
  serve(twoServers());
  logIn("demo", "secret");
  ASSERT_TRUE(onScreen(screenServerSelect));
  service.reset();
  serve(kOneServer);  // a service that does not know this session
  key(VK_RETURN_KEY);
  ASSERT_TRUE(f.pumpUntil([&] { return l().dialogs.errorDlg.has_value(); }));
  EXPECT_EQ(l().dialogs.errorDlg->message.rfind("The character list could not be loaded: ", 0), 0u)
      << l().dialogs.errorDlg->message;
  EXPECT_FALSE(l().dialogs.errorDlg->fatal);
  EXPECT_EQ(shown(l()), screenServerSelect);
  EXPECT_FALSE(l().serverScreen->loading);
  EXPECT_EQ(l().charScreen, nullptr);
}

TEST_F(Screens, ThePatchViewTakesNoScreenInput) {
  serve(twoServers());
  show(l(), screenPatch);
  type("abc");
  EXPECT_FALSE(key(VK_RETURN_KEY));
  f.click(kNameField.x, kNameField.y);
  EXPECT_EQ(l().loginScreen->username.getText(), "");
  EXPECT_EQ(l().loginScreen->errorMsg, "");
}

TEST_F(Screens, ALongServerListScrollsAndKeepsItsButtons) {
  serve(twoServers());
  std::vector<serverInfo> servers;
  for (int i = 0; i < 8; ++i) servers.push_back({.ID = 100 + i, .Name = "S" + std::to_string(i)});
  l().serverScreen = newServerScreen(servers);
  show(l(), screenServerSelect);
  draw();
  f.click(252, 335);  // Back, where a sixth row would lie
  EXPECT_EQ(shown(l()), screenLogin);
  EXPECT_EQ(l().serverScreen->selected, 0);
  show(l(), screenServerSelect);
  // Each Down keeps the choice among the five rows shown: the list moves from the sixth on.
  for (int64_t chosen = 1; chosen <= 6; ++chosen) {
    key(VK_DOWN_KEY);
    EXPECT_EQ(l().serverScreen->selected, chosen);
    EXPECT_EQ(l().serverScreen->firstShown, chosen < 5 ? 0 : chosen - 4) << chosen;
  }
  f.send(WM_MOUSEWHEEL_MESSAGE, static_cast<uint64_t>(static_cast<uint16_t>(120)) << 16);
  EXPECT_EQ(l().serverScreen->firstShown, 1);
  f.click(300, 190);  // the first row shown
  EXPECT_EQ(l().serverScreen->selected, 1);
  f.send(WM_MOUSEWHEEL_MESSAGE, static_cast<uint64_t>(static_cast<uint16_t>(-360)) << 16);
  EXPECT_EQ(l().serverScreen->firstShown, 3);  // no further than the last five
  key(VK_END_KEY);
  for (int i = 0; i < 9; ++i) key(VK_DOWN_KEY);
  EXPECT_EQ(l().serverScreen->selected, 7);
}

}  // namespace
}  // namespace qvn::test
