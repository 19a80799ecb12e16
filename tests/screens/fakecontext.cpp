/*
 * Queued work passes through two stages: runTasks() runs the started tasks, and drain() then runs
 * what they handed over until nothing is left. Screen changes end up as strings in moves, which
 * tests compare.
 */
#include "fakecontext.h"

namespace qvn::test {

fakeScreenContext::fakeScreenContext()
    : client({}, [this](const udpAddr& address) -> Result<std::unique_ptr<udpConn>> {
        dialed.push_back(address.String());
        return fail("no network in this test");
      }) {}

void fakeScreenContext::runTasks() {
  // A task may start another, so the loop goes by index and moves the work out first: push_back
  // can reallocate tasks while work() runs, and the newcomer still runs in this pass.
  for (size_t i = 0; i < tasks.size(); ++i) {
    auto work = std::move(tasks[i]);
    work();
  }
  tasks.clear();
  drain();
}

void fakeScreenContext::drain() {
  while (!handedOver.empty()) {
    auto work = std::move(handedOver.front());
    handedOver.pop_front();
    work();
  }
}

std::function<void()> fakeScreenContext::transitionAfterLogin() {
  ++transitions;
  return [this] { moves.push_back("after login"); };
}

void fakeScreenContext::enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) {
  moves.push_back("chars of server " + std::to_string(serverID) + (chars ? "" : ": " + chars.error().text()));
}

void fakeScreenContext::reopenCharSelect(std::vector<charInfo> chars, int64_t serverID, int64_t selected) {
  moves.push_back("new chars of server " + std::to_string(serverID) + ", " + std::to_string(chars.size()) +
                  " characters, slot " + std::to_string(selected));
}

}  // namespace qvn::test
