// qvnctl ping and qvnctl login: checks of a login service, for operators and scripts.
#include <nlohmann/json.hpp>

#include <istream>
#include <optional>

#include "commands.h"
#include "login/signin.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

std::optional<int> parsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// The first line of standard input, without its line end.
std::optional<std::string> firstLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

nlohmann::ordered_json serversJson(const std::vector<serverInfo>& servers) {
  auto list = nlohmann::ordered_json::array();
  for (const serverInfo& s : servers) {
    list.push_back({{"id", s.ID},
                    {"name", s.Name},
                    {"host", s.Host},
                    {"port", s.Port},
                    {"playerCount", s.PlayerCount},
                    {"status", s.Status}});
  }
  return list;
}

nlohmann::ordered_json charactersJson(const std::vector<charInfo>& characters) {
  auto list = nlohmann::ordered_json::array();
  for (const charInfo& c : characters) {
    list.push_back({{"slot", c.Slot},
                    {"name", c.Name},
                    {"class", c.Class},
                    {"level", c.Level},
                    {"mapId", c.MapID},
                    {"createdAt", c.CreatedAt}});
  }
  return list;
}

}  // namespace

int pingCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto port = args.size() == 2 ? parsePort(args[1]) : std::nullopt;
  if (!port) {
    err << "usage: qvnctl ping HOST PORT\n";
    return 2;
  }
  udpClient client;
  const bool online = client.Ping(args[0], *port);
  out << (online ? "online" : "offline") << '\n';
  return online ? 0 : 1;
}

int loginCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  const bool byToken = args.size() == 4 && args[3] == "--token";
  const auto port = args.size() == 3 || byToken ? parsePort(args[1]) : std::nullopt;
  if (!port) {
    err << "usage: qvnctl login HOST PORT USER [--token]   (password or token on the first line of standard input)\n";
    return 2;
  }
  const std::string& host = args[0];
  const std::string& user = args[2];
  const auto secret = firstLine(in);
  if (!secret) {
    err << (byToken ? "no token on standard input\n" : "no password on standard input\n");
    return 1;
  }

  // The same steps, and the same texts on failure, as the launcher's login screen.
  udpClient client;
  auto token = signIn(client, host, *port, user, *secret, byToken ? signInMethod::token : signInMethod::password);
  if (!token) {
    err << printable(token.error().message) << '\n';
    return 1;
  }
  // As in the launcher, a list that cannot be had is an empty list.
  const auto servers = client.GetServers();
  const auto characters = client.GetCharacters();
  client.Close();
  const nlohmann::ordered_json result = {
      {"token", *token},
      {"servers", serversJson(servers ? *servers : std::vector<serverInfo>{})},
      {"characters", charactersJson(characters ? *characters : std::vector<charInfo>{})}};
  out << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace qvn::ctl
