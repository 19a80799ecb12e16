/*
 * Pins the byte-level form of the wire format by comparing the writer's output and the reader's
 * results with hand-written hex. Integers are little-endian and texts end with a zero byte. Each
 * successful read moves the position from which the next one starts, so the calls must follow the
 * order of the fields. Failures come back as error values, and the tests also check where the
 * position stands afterwards.
 */
#include <gtest/gtest.h>

#include "qvnwire/reader.h"
#include "qvnwire/writer.h"
#include "wiretest.h"

namespace qvn::wire {
namespace {

using test::hex;

TEST(Writer, WritesLittleEndianAndCStrings) {
  Writer w = NewWriter();
  EXPECT_TRUE(w.Bytes().empty());
  w.WriteUint8(0x09);
  w.WriteUint16(0x1F4E);
  w.WriteCString("A\xC3\xA9");
  // The zero inside the text is written like any other byte: 61 00 62, then the ending 00. A
  // reader would take that as two texts.
  w.WriteCString(std::string_view("a\0b", 3));
  w.WriteZeros(3);
  w.WriteBytes(hex("FE FF"));
  w.WriteCString("");
  EXPECT_EQ(w.Bytes(), hex("09 4E 1F 41 C3 A9 00 61 00 62 00 00 00 00 FE FF 00"));

  auto copy = w.Copy();
  copy[0] = 0x77;
  EXPECT_EQ(w.Bytes()[0], 0x09);
}

TEST(Reader, ReadsInOrder) {
  const auto bytes = hex("31 32 37 00 4E 1F 01 41 00 FF");
  Reader r = NewReader(bytes);
  EXPECT_EQ(r.ReadCString().value(), "127");
  EXPECT_EQ(r.ReadUint16().value(), 0x1F4E);
  EXPECT_EQ(r.ReadUint8().value(), 0x01);
  EXPECT_EQ(r.ReadCString().value(), "A");
  EXPECT_EQ(r.Remaining(), 1u);
  EXPECT_EQ(r.ReadUint8().value(), 0xFF);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(Reader, TextsAreRawBytes) {
  const auto bytes = hex("FF C3 00");
  Reader r = NewReader(bytes);
  EXPECT_EQ(r.ReadCString().value(), "\xFF\xC3");
}

TEST(Reader, ShortReadsFailAndKeepThePosition) {
  const auto one = hex("2A");
  Reader r = NewReader(one);
  // Two bytes are wanted and one is left. The failed read must not use it up, because ReadUint8
  // below still expects 2A.
  const auto wide = r.ReadUint16();
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().text(), "buffer too short");
  EXPECT_EQ(r.Remaining(), 1u);
  EXPECT_FALSE(r.Skip(2));
  EXPECT_EQ(r.Remaining(), 1u);
  EXPECT_EQ(r.ReadUint8().value(), 0x2A);

  const auto narrow = r.ReadUint8();
  ASSERT_FALSE(narrow);
  EXPECT_EQ(narrow.error().text(), "buffer too short");
  EXPECT_TRUE(r.Skip(0));
}

TEST(Reader, TextWithoutZeroFailsAndConsumesTheRest) {
  const auto bytes = hex("01 68 69");
  Reader r = NewReader(bytes);
  EXPECT_TRUE(r.Skip(1));
  // Unlike a failed fixed-width read, a failed text read moves to the end: 68 69 are gone and
  // nothing remains.
  const auto text = r.ReadCString();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "invalid string");
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_FALSE(r.ReadCString());
}

}  // namespace
}  // namespace qvn::wire
