/*
 * Turns the JSON text of accounts, servers and characters into a lobbyData, or into an error that
 * says what is wrong. Loading reads the file and hands its text to the parser, which walks the
 * servers first and then the accounts with their characters, since a character may fall back on
 * the first server's id. Small typed readers fetch one key at a time, and the first failure ends
 * the whole parse, so no partly filled data is returned. Keys that no reader asks for are ignored.
 */
#include "data.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/wholefile.h"

namespace qvn::devlogin {

namespace {

using json = nlohmann::json;

// Ids, slots, classes and levels travel as one byte; counts and ports as two.
constexpr uint64_t kMaxByte = 0xFF;
constexpr uint64_t kMaxPort = 0xFFFF;

// A fallback covers only an absent key: a present value of the wrong kind or size still fails.
// Negative numbers and fractions are refused, and so is 1.0, which the JSON library stores as
// floating point. With max 255, 255 passes and 256 fails, which lets callers narrow the result
// without losing bits.
Result<uint64_t> number(const json& object, const char* key, uint64_t max, std::optional<uint64_t> fallback) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (fallback) return *fallback;
    return fail(std::string("missing \"") + key + "\"");
  }
  if (!it->is_number_unsigned() || it->get<uint64_t>() > max) {
    return fail(std::string("\"") + key + "\" must be a whole number from 0 to " + std::to_string(max));
  }
  return it->get<uint64_t>();
}

// Has no fallback, so an absent key and a non-string value give the same error. An empty string is
// accepted.
Result<std::string> text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fail(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

Result<bool> flag(const json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) return fail(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

// The pointer refers into the parsed document, or to a static empty array when the key is absent,
// so it must not outlive the document. An absent list therefore loops zero times instead of
// failing.
Result<const json*> list(const json& object, const char* key) {
  static const json empty = json::array();
  const auto it = object.find(key);
  if (it == object.end()) return &empty;
  if (!it->is_array()) return fail(std::string("\"") + key + "\" must be a list");
  return &*it;
}

Result<gameServer> parseServer(const json& j) {
  if (!j.is_object()) return fail("a server must be an object");
  auto id = number(j, "id", kMaxByte, std::nullopt);
  if (!id) return fail(id.error());
  auto name = text(j, "name");
  if (!name) return fail(name.error());
  auto online = flag(j, "online", true);
  if (!online) return fail(online.error());
  auto players = number(j, "players", kMaxPort, 0);
  if (!players) return fail(players.error());
  auto host = text(j, "host");
  if (!host) return fail(host.error());
  auto port = number(j, "port", kMaxPort, std::nullopt);
  if (!port) return fail(port.error());
  // The casts cannot truncate, as each number was already held to the maximum of its field's
  // width.
  return gameServer{static_cast<uint8_t>(*id), *name, *online, static_cast<uint16_t>(*players), *host,
                    static_cast<uint16_t>(*port)};
}

Result<character> parseCharacter(const json& j, uint8_t defaultServer) {
  if (!j.is_object()) return fail("a character must be an object");
  auto slot = number(j, "slot", kMaxByte, std::nullopt);
  if (!slot) return fail(slot.error());
  auto name = text(j, "name");
  if (!name) return fail(name.error());
  auto charClass = number(j, "class", kMaxByte, std::nullopt);
  if (!charClass) return fail(charClass.error());
  auto level = number(j, "level", kMaxByte, 1);
  if (!level) return fail(level.error());
  auto server = number(j, "server", kMaxByte, defaultServer);
  if (!server) return fail(server.error());
  return character{static_cast<uint8_t>(*slot), *name, static_cast<uint8_t>(*charClass),
                   static_cast<uint8_t>(*level), static_cast<uint8_t>(*server)};
}

Result<account> parseAccount(const json& j, uint8_t defaultServer) {
  if (!j.is_object()) return fail("an account must be an object");
  auto user = text(j, "user");
  if (!user) return fail(user.error());
  auto password = text(j, "password");
  // From here on errors carry the user name, which tells apart accounts in a long file.
  if (!password) return fail(wrap("account " + *user, password.error()));
  auto chars = list(j, "characters");
  if (!chars) return fail(wrap("account " + *user, chars.error()));
  account a{*user, *password, {}};
  for (const json& c : **chars) {
    auto parsed = parseCharacter(c, defaultServer);
    if (!parsed) return fail(wrap("account " + *user, parsed.error()));
    // Slots must be unique within an account, though two accounts may share one. Slots 0, 1, 0
    // fail at the third character.
    for (const character& other : a.characters) {
      if (other.slot == parsed->slot) {
        return fail("account " + *user + ": two characters in slot " + std::to_string(other.slot));
      }
    }
    a.characters.push_back(std::move(*parsed));
  }
  return a;
}

}  // namespace

Result<lobbyData> parseLobbyData(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // any other use.
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return fail("not valid JSON");
  if (!root.is_object()) return fail("the data must be a JSON object");
  lobbyData data;
  auto servers = list(root, "servers");
  if (!servers) return fail(servers.error());
  if ((*servers)->size() > kMaxByte) return fail("at most 255 servers");
  for (const json& s : **servers) {
    auto parsed = parseServer(s);
    if (!parsed) return fail(wrap("server", parsed.error()));
    data.servers.push_back(std::move(*parsed));
  }
  // With servers 7 and 9 listed in that order, a character without a "server" key gets 7; with no
  // servers it gets 0.
  const uint8_t defaultServer = data.servers.empty() ? 0 : data.servers.front().id;
  auto accounts = list(root, "accounts");
  if (!accounts) return fail(accounts.error());
  for (const json& a : **accounts) {
    auto parsed = parseAccount(a, defaultServer);
    if (!parsed) return fail(parsed.error());
    data.accounts.push_back(std::move(*parsed));
  }
  return data;
}

Result<lobbyData> loadLobbyData(const std::string& path) {
  auto text = platform::readWholeFile(path, 1 << 20);
  if (!text) return fail(wrap("read data " + path, text.error()));
  auto data = parseLobbyData(*text);
  if (!data) return fail(wrap("read data " + path, data.error()));
  return data;
}

}  // namespace qvn::devlogin
