// The room a patch run needs, and how a refusal names it.
#include <gtest/gtest.h>

#include <map>

#include "patch/freespace.h"

namespace qvn {
namespace {

// The three downloads add up to 5000 + 3000 + 100 = 8100 bytes. Bytes already held come off file
// by file and never more than that file's size: 9999 held for the 100-byte c.pack saves only 100,
// giving 8000.
TEST(FreeSpace, BytesToWriteCountsEveryFileWholeLessWhatAnEarlierAttemptLeft) {
  const std::vector<manifestEntry> downloads{{"", "a.pack", 5000}, {"", "b.pack", 3000}, {"", "c.pack", 100}};
  const manifestEntry launcher{"", "launcher.exe", 700};
  struct Case {
    const char* name;
    std::map<std::string, int64_t> held;  // bytes in each file's temporary download
    bool withLauncher;
    int64_t want;
  } cases[] = {
      {"nothing here yet", {}, false, 8100},
      {"the launcher's update counts too", {}, true, 8800},
      {"a cut-off download is finished, not fetched again", {{"a.pack", 2000}}, false, 6100},
      {"a temporary file as long as its file needs nothing more", {{"b.pack", 3000}}, false, 5100},
      {"a temporary file longer than its file frees nothing else", {{"c.pack", 9999}}, false, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for looking at the disk. A file with no temporary download must report 0, so that
    // its whole size is counted.
    const auto held = [&](const manifestEntry& e) -> int64_t {
      const auto it = c.held.find(e.path);
      return it == c.held.end() ? 0 : it->second;
    };
    EXPECT_EQ(bytesToWrite(downloads, c.withLauncher ? std::optional(launcher) : std::nullopt, held), c.want);
  }
}

// Rounding works against the run on both sides, so a message never understates the need or
// overstates the room: 10 MB and one byte reads 10.1 MB needed but 10.0 MB free.
TEST(FreeSpace, SizesRoundNeededUpAndFreeDown) {
  constexpr int64_t MB = 1024 * 1024, GB = 1024 * MB;
  struct Case {
    int64_t bytes;
    rounding direction;
    const char* want;
  } cases[] = {
      {0, rounding::up, "0 bytes"},
      {1023, rounding::up, "1023 bytes"},
      {1024, rounding::down, "1.0 KB"},
      {10 * MB, rounding::up, "10.0 MB"},
      {10 * MB + 1, rounding::up, "10.1 MB"},
      {10 * MB + 1, rounding::down, "10.0 MB"},
      {GB * 24 / 10, rounding::up, "2.4 GB"},
      {GB * 11 / 10 + MB, rounding::down, "1.1 GB"},
      {GB - 1, rounding::up, "1.0 GB"},  // not "1024.0 MB"
      {GB - 1, rounding::down, "1023.9 MB"},
      {int64_t{5} << 40, rounding::up, "5.0 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes, c.direction), c.want) << c.bytes;
}

TEST(FreeSpace, TheRefusalNamesBothFiguresAndTheVolume) {
  constexpr int64_t GB = int64_t{1} << 30;
  // Integer division leaves GB * 11 / 10 a fraction under 1.1 GB, which would round down to 1.0.
  // The 5 extra bytes lift it just over. The needed figure is also a fraction short, but rounding
  // up restores 2.4.
  EXPECT_EQ(notEnoughSpaceMessage(GB * 24 / 10, {GB * 11 / 10 + 5, "C:"}),
            "Not enough free disk space: 2.4 GB needed, 1.1 GB free on C:.\n\n"
            "Please free some disk space and try again. [E:9]");
}

}  // namespace
}  // namespace qvn
