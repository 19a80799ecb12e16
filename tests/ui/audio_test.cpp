#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakemci.h"
#include "ui/audio.h"

namespace qvn {
namespace {

using commands = std::vector<std::string>;

const std::string kOpen = "open \"C:\\m\\theme.mp3\" type mpegvideo alias bgm";
const std::string kOpenPlain = "open \"C:\\m\\theme.mp3\" alias bgm";
const std::string kVolume500 = "setaudio bgm volume to 500";
const std::string kPlay = "play bgm repeat";

// Each case: the MCI commands that fail, what the player is asked, and every
// command string it sends, in order.
struct playerCase {
  const char* name;
  std::vector<std::string> failing;
  void (*steps)(mciAudioPlayer&);
  commands sent;
  bool playingAfter;
};

void play(mciAudioPlayer& p) { (void)p.Play("C:\\m\\theme.mp3"); }

TEST(MusicPlayer, SendsExactlyTheseCommands) {
  const playerCase cases[] = {
      {"plays in a loop at 500", {}, play, {kOpen, kVolume500, kPlay}, true},
      {"the plain open when the media graph's fails",
       {"open \"C:\\m\\theme.mp3\" type"},
       play,
       {kOpen, kOpenPlain, kVolume500, kPlay},
       true},
      {"both opens fail: nothing plays", {"open"}, play, {kOpen, kOpenPlain}, false},
      {"play fails: not playing", {"play"}, play, {kOpen, kVolume500, kPlay}, false},
      {"volumes are clamped to 0..1000",
       {},
       [](mciAudioPlayer& p) {
         play(p);
         p.SetVolume(1500);
         p.SetVolume(-5);
         p.SetVolume(250);
       },
       {kOpen, kVolume500, kPlay, "setaudio bgm volume to 1000", "setaudio bgm volume to 0",
        "setaudio bgm volume to 250"},
       true},
      {"no volume before playback", {}, [](mciAudioPlayer& p) { p.SetVolume(300); }, {}, false},
      {"no volume after a failed play",
       {"play"},
       [](mciAudioPlayer& p) {
         play(p);
         p.SetVolume(300);
         p.Stop();
       },
       {kOpen, kVolume500, kPlay},
       false},
      {"Stop twice stops and closes once",
       {},
       [](mciAudioPlayer& p) {
         play(p);
         p.Stop();
         p.Stop();
         p.SetVolume(300);
       },
       {kOpen, kVolume500, kPlay, "stop bgm", "close bgm"},
       false},
      {"Play again closes the first device first",
       {},
       [](mciAudioPlayer& p) {
         play(p);
         play(p);
       },
       {kOpen, kVolume500, kPlay, "stop bgm", "close bgm", kOpen, kVolume500, kPlay},
       true},
      {"failed volume, stop and close are passed over",
       {"setaudio", "stop", "close"},
       [](mciAudioPlayer& p) {
         play(p);
         p.Stop();
       },
       {kOpen, kVolume500, kPlay, "stop bgm", "close bgm"},
       false},
  };
  for (const playerCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeMci mci;
    for (const std::string& prefix : c.failing) mci.failing[prefix] = 263;
    mciAudioPlayer player(mci.sender(), "bgm");
    c.steps(player);
    EXPECT_EQ(mci.commands, c.sent);
    EXPECT_EQ(player.isPlaying(), c.playingAfter);
  }
}

TEST(MusicPlayer, ReportsTheLastFailedCommand) {
  fakeMci mci;
  mci.failing["open"] = 275;
  mciAudioPlayer player(mci.sender(), "bgm");
  const Status played = player.Play("C:\\m\\theme.mp3");
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().text(), "MCI error 275 for: " + kOpenPlain);
}

TEST(MusicPlayer, TheNominalVolumeIs500FromTheFirstPlay) {
  fakeMci mci;
  mciAudioPlayer player(mci.sender(), "bgm");
  EXPECT_EQ(player.nominalVolume(), 0);
  play(player);
  player.SetVolume(100);
  EXPECT_EQ(player.nominalVolume(), 500);
}

#ifdef _WIN32
// The system's MCI (Wine's under the tests): a command it cannot carry out
// comes back as an error naming its number and the command.
TEST(MusicPlayer, TheSystemsErrorsNameTheirNumberAndCommand) {
  const std::string command = "open \"C:\\no such folder\\none.mp3\" type mpegvideo alias qvntest";
  const Status s = platform::sendMciCommand(command);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().text().starts_with("MCI error ")) << s.error().text();
  EXPECT_TRUE(s.error().text().ends_with(" for: " + command)) << s.error().text();
  EXPECT_NE(s.error().text(), "MCI error 0 for: " + command);
  EXPECT_FALSE(platform::sendMciCommand("close qvntest")) << "nothing was opened";
}
#endif

}  // namespace
}  // namespace qvn
