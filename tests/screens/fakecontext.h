// A window as the screens see it: records what a screen asks of it and runs
// nothing by itself. Background tasks wait until the test runs them, on the
// test's thread; work handed to the window's thread waits for drain(). The
// login client dials nothing: each dial fails at once and leaves its address.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/screen.h"

namespace qvn::test {

class fakeScreenContext final : public screenContext {
 public:
  fakeScreenContext();

  // Runs the tasks started so far, oldest first, then what they handed over.
  void runTasks();
  void drain();

  void startTask(std::function<void()> work) override { tasks.push_back(std::move(work)); }
  void runOnWindowThread(std::function<void()> work) override { handedOver.push_back(std::move(work)); }
  udpClient& loginClient() override { return client; }
  loginService loginServiceAddress() const override { return service; }
  const std::string& dataFolder() const override { return dataDir; }
  bool patchRunDone() const override { return patchDone; }
  std::function<void()> transitionAfterLogin() override;
  void showLoginScreen() override { moves.push_back("login"); }
  void enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) override;
  void showCharSelect() override { moves.push_back("chars"); }
  void reopenCharSelect(std::vector<charInfo> chars, int64_t serverID, int64_t selected) override;
  void openCreateScreen(int slot) override { moves.push_back("create " + std::to_string(slot)); }
  bool isShown(const screen& s) const override { return shown == &s; }
  int64_t autoLoginSecondsLeft() const override { return secondsLeft; }
  void cancelAutoLogin() override { ++autoLoginCancels; }
  void showError(const std::string& message) override { errors.push_back(message); }
  void requestClose() override { ++closeRequests; }
  bool launchGame() override {
    ++gameStarts;
    return true;
  }

  // What a test sets.
  loginService service{"127.0.0.1", 7777, {}};
  std::string dataDir;
  bool patchDone = true;
  const screen* shown = nullptr;
  int64_t secondsLeft = 0;

  // What the screens asked for.
  std::vector<std::function<void()>> tasks;
  std::deque<std::function<void()>> handedOver;
  std::vector<std::string> dialed;  // host:port of each dial
  std::vector<std::string> moves;   // each screen change, in order
  std::vector<std::string> errors;
  int autoLoginCancels = 0, closeRequests = 0, gameStarts = 0, transitions = 0;

 private:
  udpClient client;
};

}  // namespace qvn::test
