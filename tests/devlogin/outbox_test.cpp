// The dev service's retransmissions on a clock the test moves: when a reply
// goes out again, and that it stops, shown by asking long after the last try
// would have been due.
#include <gtest/gtest.h>

#include "outbox.h"

namespace qvn::devlogin {
namespace {

using namespace std::chrono_literals;

const platform::Ipv4Endpoint kPeer{{127, 0, 0, 1}, 40000};
const platform::Ipv4Endpoint kOtherPeer{{127, 0, 0, 1}, 40001};
const clock::time_point t0{};

outgoing reply(uint32_t sequence, bool reliable, const platform::Ipv4Endpoint& to = kPeer) {
  return {to, "reply " + std::to_string(sequence), sequence, reliable, 0, t0};
}

TEST(Outbox, AReliableReplyGoesOutAgainEachIntervalUntilTheTriesRunOut) {
  outbox box(100ms, 3);
  box.add(reply(7, true));
  for (const auto at : {t0, t0 + 100ms, t0 + 200ms}) {
    const auto due = box.takeDue(at);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].bytes, "reply 7");
    // Not before the next interval has passed.
    EXPECT_TRUE(box.takeDue(at + 99ms).empty());
  }
  EXPECT_TRUE(box.takeDue(t0 + 1h).empty()) << "a fourth send";
  EXPECT_EQ(box.nextDue(), std::nullopt);
}

TEST(Outbox, AnOrdinaryReplyGoesOutOnce) {
  outbox box(100ms, 3);
  box.add(reply(7, false));
  EXPECT_EQ(box.takeDue(t0).size(), 1u);
  EXPECT_TRUE(box.takeDue(t0 + 1h).empty());
}

TEST(Outbox, OnlyTheAcknowledgementOfThatSequenceFromThatPeerEndsRetransmission) {
  struct Case {
    const char* name;
    platform::Ipv4Endpoint from;
    uint32_t sequence;
    size_t sentAgain;
  } cases[] = {
      {"the reply's own acknowledgement", kPeer, 7, 0},
      {"another sequence", kPeer, 8, 1},
      {"the same sequence from another peer", kOtherPeer, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outbox box(100ms, 2);
    box.add(reply(7, true));
    ASSERT_EQ(box.takeDue(t0).size(), 1u);
    box.acknowledge(c.from, c.sequence);
    EXPECT_EQ(box.takeDue(t0 + 1h).size(), c.sentAgain);
  }
}

}  // namespace
}  // namespace qvn::devlogin
