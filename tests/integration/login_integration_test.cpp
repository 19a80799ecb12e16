// The launcher's login client and qvnctl against the dev login service, over
// real loopback sockets, on both transports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "commands.h"
#include "modernqvn/protocol/decoder.h"
#include "devlogin/service.h"
#include "login/udpclient.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;

constexpr char kDemoData[] = R"({
  "servers": [
    {"id": 1, "name": "Aurora", "online": true, "players": 42, "host": "127.0.0.1", "port": 7001},
    {"id": 2, "name": "Borealis", "online": false, "players": 0, "host": "127.0.0.1", "port": 7002}
  ],
  "accounts": [
    {"user": "demo", "password": "demo1234", "characters": [
      {"slot": 0, "name": "Aldric", "class": 0, "level": 12, "server": 1},
      {"slot": 1, "name": "Lyra", "class": 2, "level": 7, "server": 2}]},
    {"user": "newcomer", "password": "fresh1234"}
  ]
})";

// Waits that a reply of the service never has to beat on a busy machine. Only
// a handshake try has to run out (after a lost request), so that one is shorter.
const udpClientWaits kWaits{.Connect = 1s, .Ping = 10s, .Login = 10s, .Lobby = 10s};
// For exchanges that no reply ends: nothing has to arrive inside them.
const udpClientWaits kUnanswered{.Connect = 100ms, .Ping = 100ms, .Login = 100ms, .Lobby = 100ms};

struct transportCase {
  const char* name;
  const char* winsockSwitch;  // QVN_WINSOCK_UDP
};

class LoginService : public ::testing::TestWithParam<transportCase> {
 protected:
  static void SetUpTestSuite() { protocol::InstallCommandTable(); }

  void SetUp() override {
#ifdef _WIN32
    _putenv_s("QVN_WINSOCK_UDP", GetParam().winsockSwitch);
#else
    setenv("QVN_WINSOCK_UDP", GetParam().winsockSwitch, 1);
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    _putenv_s("QVN_WINSOCK_UDP", "");
#else
    unsetenv("QVN_WINSOCK_UDP");
#endif
  }

  std::unique_ptr<devlogin::service> startService(devlogin::devloginConfig config = {}) {
    config.retransmitInterval = 50ms;
    auto data = devlogin::parseLobbyData(kDemoData);
    EXPECT_TRUE(data) << data.error().text();
    auto started = devlogin::service::start(config, std::move(*data));
    EXPECT_TRUE(started) << started.error().text();
    return std::move(*started);
  }

  static int qvnctlLogin(uint16_t port, const std::string& secret, bool byToken, std::string& out, std::string& err) {
    std::vector<std::string> args{"127.0.0.1", std::to_string(port), "demo"};
    if (byToken) args.push_back("--token");
    std::istringstream in(secret + "\n");
    std::ostringstream o, e;
    const int code = ctl::loginCommand(args, in, o, e);
    out = o.str(), err = e.str();
    return code;
  }
};

TEST_P(LoginService, QvnctlLoginPrintsTokenServersAndCharacters) {
  auto service = startService();
  std::string out, err;
  ASSERT_EQ(qvnctlLogin(service->port(), "demo1234", false, out, err), 0) << err;
  const auto result = nlohmann::json::parse(out);
  const std::string token = result.at("token");
  EXPECT_EQ(token.size(), 32u);
  ASSERT_EQ(result.at("servers").size(), 2u);
  EXPECT_EQ(result["servers"][0].at("name"), "Aurora");
  EXPECT_EQ(result["servers"][0].at("playerCount"), 42);
  EXPECT_EQ(result["servers"][0].at("status"), "online");
  EXPECT_EQ(result["servers"][1].at("status"), "offline");
  ASSERT_EQ(result.at("characters").size(), 2u);
  EXPECT_EQ(result["characters"][1].at("name"), "Lyra");
  EXPECT_EQ(result["characters"][1].at("class"), 2);
  EXPECT_EQ(result["characters"][1].at("level"), 7);
  for (const char* key : {"slot", "mapId", "createdAt"}) EXPECT_TRUE(result["characters"][0].contains(key)) << key;

  // The saved token logs in once and is replaced by a new one.
  std::string again;
  ASSERT_EQ(qvnctlLogin(service->port(), token, true, again, err), 0) << err;
  EXPECT_NE(nlohmann::json::parse(again).at("token"), token);
  EXPECT_EQ(qvnctlLogin(service->port(), token, true, again, err), 1);
  EXPECT_EQ(again, "");
}

TEST_P(LoginService, RefusalsAreShownAsTheServiceWordsThem) {
  auto service = startService();
  std::string out, err;
  EXPECT_EQ(qvnctlLogin(service->port(), "wrong", false, out, err), 1);
  EXPECT_EQ(err, "Invalid username or password\n");
  EXPECT_EQ(out, "");

  devlogin::devloginConfig banned;
  banned.faults.refuseLogin = 2;
  auto refusing = startService(banned);
  EXPECT_EQ(qvnctlLogin(refusing->port(), "demo1234", false, out, err), 1);
  EXPECT_EQ(err, "Account is banned\n");
}

TEST_P(LoginService, PingTellsOnlineFromOffline) {
  auto service = startService();
  const uint16_t port = service->port();
  std::ostringstream o, e;
  EXPECT_EQ(ctl::pingCommand(std::vector<std::string>{"127.0.0.1", std::to_string(port)}, o, e), 0);
  EXPECT_EQ(o.str(), "online\n");
  // Stopped, not destroyed: its socket keeps the port, so no other program
  // can take it and answer in its place.
  service->stop();
  udpClient client(kUnanswered);
  EXPECT_FALSE(client.Ping("127.0.0.1", port));
}

TEST_P(LoginService, LobbyRequestsChangeWhatTheServiceHolds) {
  auto service = startService();
  udpClient client(kWaits);
  ASSERT_TRUE(client.Connect("127.0.0.1", service->port()));
  ASSERT_TRUE(client.SendConnect());
  ASSERT_TRUE(client.Login("demo", "demo1234"));
  ASSERT_TRUE(client.CreateCharacter(2, "Mirela", 1)) << "a free slot and a valid name";
  const auto created = client.CreateCharacter(3, "Mirela", 1);
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().text().empty());
  ASSERT_TRUE(client.DeleteCharacter(0));
  const auto characters = client.GetCharacters();
  ASSERT_TRUE(characters) << characters.error().text();
  std::vector<std::string> names;
  for (const charInfo& c : *characters) names.push_back(c.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Lyra", "Mirela"}));
  const auto address = client.GetGameserverAddr(1);
  ASSERT_TRUE(address) << address.error().text();
  EXPECT_EQ(address->Host, "127.0.0.1");
  EXPECT_EQ(address->Port, 7002);
  EXPECT_FALSE(address->Token.empty());
  client.Close();
}

// Only a reply makes an account without characters: a list that never comes,
// or whose wait ends in a failed receive, is an error, never an empty account.
TEST_P(LoginService, ACharacterListIsAnErrorUnlessItsRepliesCame) {
  struct Case {
    const char* name;
    const char* account;
    const char* password;
    bool unanswered;        // the service takes the request and never answers it
    bool closedWhileWaiting;  // the receive fails: the connection closes under the wait
    const char* error;      // what the error says; nullptr: the list came
    std::vector<std::string> names;
  } cases[] = {
      {"silent", "demo", "demo1234", true, false, "timeout", {}},
      {"receive failure", "demo", "demo1234", true, true, "closed", {}},
      {"an account without characters", "newcomer", "fresh1234", false, false, nullptr, {}},
      {"characters", "demo", "demo1234", false, false, nullptr, {"Aldric", "Lyra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    devlogin::devloginConfig config;
    config.faults.unansweredCharacters = c.unanswered;
    config.logPath = dir.file("requests.log");
    auto service = startService(config);
    udpClientWaits waits = kWaits;
    // Silence is waited for briefly; a wait the test ends itself is one no run sits out.
    if (c.unanswered) waits.Lobby = c.closedWhileWaiting ? std::chrono::milliseconds(1h) : 100ms;
    udpClient client(waits);
    ASSERT_TRUE(client.Connect("127.0.0.1", service->port()));
    ASSERT_TRUE(client.SendConnect());
    ASSERT_TRUE(client.Login(c.account, c.password));

    auto list = std::async(std::launch::async, [&] { return client.GetCharacters(); });
    if (c.closedWhileWaiting) {
      // Closed once the service has taken the request: the client is then waiting for its replies.
      for (int i = 0; i < 3000 && test::readFile(config.logPath).find("characters ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      client.Close();
    }
    const auto characters = list.get();
    if (c.error != nullptr) {
      EXPECT_FALSE(characters) << characters->size() << " characters";
      if (!characters) {
        EXPECT_NE(characters.error().text().find(c.error), std::string::npos) << characters.error().text();
      }
      continue;
    }
    ASSERT_TRUE(characters) << characters.error().text();
    std::vector<std::string> names;
    for (const charInfo& ch : *characters) names.push_back(ch.Name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_P(LoginService, LostAndStrayDatagramsAreSurvived) {
  struct Case {
    const char* name;
    devlogin::faultKnobs faults;
  } cases[] = {
      {"first two requests lost", {.dropFirst = 2}},
      {"garbage before every reply", {.garbageFirst = 3}},
      {"every reply first from another port", {.wrongPortFirst = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devlogin::devloginConfig config;
    config.faults = c.faults;
    auto service = startService(config);
    udpClient client(kWaits);
    ASSERT_TRUE(client.Connect("127.0.0.1", service->port()));
    ASSERT_TRUE(client.SendConnect());
    const auto token = client.Login("demo", "demo1234");
    ASSERT_TRUE(token) << token.error().text();
    const auto servers = client.GetServers();
    ASSERT_TRUE(servers) << servers.error().text();
    EXPECT_EQ(servers->size(), 2u);
  }
}

TEST_P(LoginService, SilentServiceIsAClearError) {
  devlogin::devloginConfig config;
  config.faults.silent = true;
  auto service = startService(config);
  udpClient client(kUnanswered);
  ASSERT_TRUE(client.Connect("127.0.0.1", service->port()));
  const auto handshake = client.SendConnect();
  ASSERT_FALSE(handshake);
  EXPECT_NE(handshake.error().text().find("timeout"), std::string::npos) << handshake.error().text();
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginService,
                         ::testing::Values(transportCase{"Ordinary", ""}, transportCase{"Winsock", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn
