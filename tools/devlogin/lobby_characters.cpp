// The account's characters: the list, creation and deletion. Changes live in
// memory until the service ends.
#include <algorithm>

#include "base/text.h"
#include "lobby.h"
#include "qvnwire/reader.h"

namespace qvn::devlogin {

namespace {

// The codes a refused creation carries in the second byte of its reply.
constexpr uint8_t kReasonFailed = 0;
constexpr uint8_t kReasonNameTaken = 1;
constexpr uint8_t kReasonNameNotAllowed = 2;
constexpr uint8_t kReasonSlotsFull = 3;
constexpr uint8_t kReasonBadClass = 4;
constexpr uint8_t kReasonSlotUnavailable = 5;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// 3 to 16 ASCII letters or digits, starting with a letter.
bool nameAllowed(const std::string& name) {
  return name.size() >= 3 && name.size() <= 16 && isAsciiLetter(name.front()) &&
         std::ranges::all_of(name, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}

bool holdsSlot(const account& a, uint8_t slot) {
  return std::ranges::any_of(a.characters, [&](const character& c) { return c.slot == slot; });
}

}  // namespace

std::vector<reply> lobby::listCharacters(peerKey peer) {
  note("characters " + sessionName(peer));
  account* a = sessionAccount(peer);
  if (a == nullptr) return characterReplies({});
  // Sorts a copy, so the account keeps its own order. Creation appends: slots added as 3, 0, 1 are
  // listed as 0, 1, 3.
  std::vector<character> sorted = a->characters;
  std::ranges::sort(sorted, {}, &character::slot);
  return characterReplies(sorted);
}

reply lobby::createCharacter(peerKey peer, std::span<const uint8_t> body) {
  account* a = sessionAccount(peer);
  auto r = wire::NewReader(body);
  // The reads follow the order of the fields in the body: slot, class, name. Swapping them would
  // misread the request.
  auto slot = r.ReadUint8();
  auto charClass = r.ReadUint8();
  auto name = r.ReadCString();
  // Built before the checks, so that a refusal logs the same details as a success, with "-" for a
  // field that could not be read.
  const std::string request = "create " + sessionName(peer) + " slot " + (slot ? std::to_string(*slot) : "-") + " " +
                              (name ? *name : "-");
  const auto refused = [&](uint8_t reason) {
    note(request + " refused");
    return createResultReply(false, reason);
  };
  // The order of the checks decides which reason the client sees. An account with six characters
  // that asks for slot 7 is told the slots are full (3), not that the slot is unavailable (5). The
  // first check must stay first, since the later ones dereference these values.
  if (a == nullptr || !slot || !charClass || !name) return refused(kReasonFailed);
  if (a->characters.size() >= kSlots) return refused(kReasonSlotsFull);
  if (*slot >= kSlots || holdsSlot(*a, *slot)) return refused(kReasonSlotUnavailable);
  if (*charClass >= kClasses) return refused(kReasonBadClass);
  if (!nameAllowed(*name)) return refused(kReasonNameNotAllowed);
  // Names are unique over all accounts, whatever their case: "ROWAN" is refused while any account
  // has a "Rowan".
  const std::string folded = text::toLower(*name);
  for (const account& other : data_.accounts) {
    for (const character& c : other.characters) {
      if (text::toLower(c.name) == folded) return refused(kReasonNameTaken);
    }
  }
  // A new character starts at level 1 on the first server of the data. Without servers it gets id
  // 0, which findServer cannot match, so its address request is refused.
  const uint8_t server = data_.servers.empty() ? 0 : data_.servers.front().id;
  a->characters.push_back({*slot, *name, *charClass, 1, server});
  note(request + " accepted");
  return createResultReply(true, 0);
}

reply lobby::deleteCharacter(peerKey peer, std::span<const uint8_t> body) {
  account* a = sessionAccount(peer);
  auto slot = wire::NewReader(body).ReadUint8();
  const std::string request = "delete " + sessionName(peer) + " slot " + (slot ? std::to_string(*slot) : "-");
  // The tests for the account and the slot come first because the erase dereferences both. An
  // empty slot erases nothing and counts as refused. The other characters keep their slot numbers,
  // and the freed slot can be taken again.
  const bool deleted =
      a != nullptr && slot && std::erase_if(a->characters, [&](const character& c) { return c.slot == *slot; }) > 0;
  note(request + (deleted ? " accepted" : " refused"));
  return deleteResultReply(deleted);
}

}  // namespace qvn::devlogin
