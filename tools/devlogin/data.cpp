#include "data.h"

#include <nlohmann/json.hpp>

#include "platform/wholefile.h"

namespace qvn::devlogin {

namespace {

using json = nlohmann::json;

// The service keeps every slot byte and class byte the wire can carry; the
// launcher shows six slots.
constexpr uint64_t kMaxByte = 0xFF;
constexpr uint64_t kMaxPort = 0xFFFF;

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

Result<const json*> list(const json& object, const char* key) {
  static const json empty = json::array();
  const auto it = object.find(key);
  if (it == object.end()) return &empty;
  if (!it->is_array()) return fail(std::string("\"") + key + "\" must be a list");
  return &*it;
}

Result<gameServer> parseServer(const json& j) {
  if (!j.is_object()) return fail("a server must be an object");
  gameServer s;
  auto id = number(j, "id", kMaxByte, std::nullopt);
  auto name = text(j, "name");
  auto online = flag(j, "online", true);
  auto players = number(j, "players", kMaxPort, 0);
  auto host = text(j, "host");
  auto port = number(j, "port", kMaxPort, std::nullopt);
  for (const Error* e : {id ? nullptr : &id.error(), name ? nullptr : &name.error(),
                         online ? nullptr : &online.error(), players ? nullptr : &players.error(),
                         host ? nullptr : &host.error(), port ? nullptr : &port.error()}) {
    if (e) return fail(*e);
  }
  s.id = static_cast<uint8_t>(*id);
  s.name = *name;
  s.online = *online;
  s.players = static_cast<uint16_t>(*players);
  s.host = *host;
  s.port = static_cast<uint16_t>(*port);
  return s;
}

Result<character> parseCharacter(const json& j, uint8_t defaultServer) {
  if (!j.is_object()) return fail("a character must be an object");
  auto slot = number(j, "slot", kMaxByte, std::nullopt);
  auto name = text(j, "name");
  auto charClass = number(j, "class", kMaxByte, std::nullopt);
  auto level = number(j, "level", kMaxByte, 1);
  auto server = number(j, "server", kMaxByte, defaultServer);
  for (const Error* e : {slot ? nullptr : &slot.error(), name ? nullptr : &name.error(),
                         charClass ? nullptr : &charClass.error(), level ? nullptr : &level.error(),
                         server ? nullptr : &server.error()}) {
    if (e) return fail(*e);
  }
  return character{static_cast<uint8_t>(*slot), *name, static_cast<uint8_t>(*charClass),
                   static_cast<uint8_t>(*level), static_cast<uint8_t>(*server)};
}

Result<account> parseAccount(const json& j, uint8_t defaultServer) {
  if (!j.is_object()) return fail("an account must be an object");
  auto user = text(j, "user");
  if (!user) return fail(user.error());
  auto password = text(j, "password");
  if (!password) return fail(wrap("account " + *user, password.error()));
  auto chars = list(j, "characters");
  if (!chars) return fail(wrap("account " + *user, chars.error()));
  account a{*user, *password, {}};
  for (const json& c : **chars) {
    auto parsed = parseCharacter(c, defaultServer);
    if (!parsed) return fail(wrap("account " + *user, parsed.error()));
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
