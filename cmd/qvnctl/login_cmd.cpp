// qvnctl ping and qvnctl login: checks of a login service, for operators and scripts.
#include <nlohmann/json.hpp>

#include <istream>
#include <optional>

#include "args.h"
#include "commands.h"
#include "login/signin.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

constexpr char kPingUsage[] = "usage: qvnctl ping HOST PORT\n";
constexpr char kLoginUsage[] =
    "usage: qvnctl login HOST PORT USER [--token]   (password or token on the first line of standard input)\n";
constexpr option kLoginOptions[] = {{"--token"}};

// Takes digits only, so a sign, a space or "0x50" is refused. "80" goes 0 * 10 + 8 = 8, then 8 *
// 10 + 0 = 80; leading zeros are allowed within the five characters, so "00080" is 80 too.
std::optional<int> parsePort(const std::string& text) {
  // Five digits make at most 99999, so the sum below cannot overflow an int; "70000" gets through
  // the loop and fails the range check after it.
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
  // Nothing is returned only when the input ends before a single character. A last line without a
  // line end still counts, and a blank first line is an empty secret, not a missing one.
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  // getline drops the line feed only; input with Windows line ends, "abc\r\n", would otherwise
  // give a secret with a carriage return at its end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// ordered_json prints the keys in the order written here. Starting from array() makes an empty
// list print as [], where a default value would print as null.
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

// Offline is an answer rather than an error: it goes to out, and a script can tell it (1) from a
// command line that was never tried (2).
int pingCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, {});
  if (!cl) return usageError(err, "ping", cl.error().text(), kPingUsage);
  if (cl->help) {
    out << kPingUsage
        << "\n"
           "Prints online (exit status 0) when the login service at HOST PORT answers,\n"
           "else offline (exit status 1).\n";
    return 0;
  }
  if (cl->operands.size() != 2) return usageError(err, "ping", "HOST and PORT wanted", kPingUsage);
  const auto port = parsePort(cl->operands[1]);
  if (!port) return usageError(err, "ping", "PORT must be a number from 1 to 65535", kPingUsage);
  udpClient client;
  const bool online = client.Ping(cl->operands[0], *port);
  out << (online ? "online" : "offline") << '\n';
  return online ? 0 : 1;
}

// Checks the whole command line before it reads the secret, so a usage error consumes no input.
// One client then serves the sign-in and both lists.
int loginCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kLoginOptions);
  if (!cl) return usageError(err, "login", cl.error().text(), kLoginUsage);
  if (cl->help) {
    out << kLoginUsage
        << "\n"
           "Signs in to the login service at HOST PORT as USER, as the launcher does, with\n"
           "the password (or, with --token, a saved token) read from the first line of\n"
           "standard input, and prints {\"token\": ..., \"servers\": [...], \"characters\": [...]}.\n"
           "A refusal prints the launcher's message on standard error, exit status 1.\n"
           "\n"
           "  --token   the first line is a saved token, not a password\n";
    return 0;
  }
  if (cl->operands.size() != 3) return usageError(err, "login", "HOST, PORT and USER wanted", kLoginUsage);
  const auto port = parsePort(cl->operands[1]);
  if (!port) return usageError(err, "login", "PORT must be a number from 1 to 65535", kLoginUsage);
  const bool byToken = cl->has("--token");
  const std::string& host = cl->operands[0];
  const std::string& user = cl->operands[2];
  // The secret comes from the input, not from an argument, which other users could see in a
  // process list.
  const auto secret = firstLine(in);
  if (!secret) {
    err << (byToken ? "no token on standard input\n" : "no password on standard input\n");
    return 1;
  }

  // The same steps, and the same texts on failure, as the launcher's login screen.
  udpClient client;
  // Must come before the lists: GetServers and GetCharacters are given no user or token, so they
  // depend on the client that has signed in here.
  auto token = signIn(client, host, *port, user, *secret, byToken ? signInMethod::token : signInMethod::password);
  if (!token) {
    err << tool::printable(token.error().message) << '\n';
    return 1;
  }
  // A list that cannot be had prints as an empty one (the launcher tells a
  // character list that did not come as an error).
  const auto servers = client.GetServers();
  const auto characters = client.GetCharacters();
  client.Close();
  // Once signed in, the exit status is 0 whatever became of the lists, so [] can mean an empty
  // list or one that did not come.
  const nlohmann::ordered_json result = {
      {"token", *token},
      {"servers", serversJson(servers ? *servers : std::vector<serverInfo>{})},
      {"characters", charactersJson(characters ? *characters : std::vector<charInfo>{})}};
  // An indent of -1 keeps the result on one line, and false leaves UTF-8 text unescaped. With
  // replace, bytes in a name that are not valid UTF-8 become U+FFFD; the default handler would
  // throw and lose the whole result.
  out << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace qvn::ctl
