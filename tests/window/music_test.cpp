#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/path.h"
#include "fakemci.h"
#include "launcherfixture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testsupport.h"
#include "ui/embed.h"
#include "ui/musicthread.h"

namespace qvn::test {
namespace {

using std::chrono::milliseconds;

// Points the platform's temporary folder at a folder of the test's for its lifetime.
class temporaryFolder {
 public:
  explicit temporaryFolder(const std::string& dir) { set(dir.c_str()); }
  ~temporaryFolder() { set(wasSet_ ? saved_.c_str() : nullptr); }
  temporaryFolder(const temporaryFolder&) = delete;
  temporaryFolder& operator=(const temporaryFolder&) = delete;

 private:
#ifdef _WIN32
  static constexpr const char* kVariable = "TMP";
#else
  static constexpr const char* kVariable = "TMPDIR";
#endif
  // Unset for nullptr.
  static void set(const char* value) {
#ifdef _WIN32
    _putenv_s(kVariable, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
#endif
  }
  bool wasSet_ = std::getenv(kVariable) != nullptr;
  std::string saved_ = wasSet_ ? std::getenv(kVariable) : "";
};

std::string builtInMusic() {
  const auto music = embeddedFile("assets/music.mp3");
  if (!music) return {};
  return std::string(reinterpret_cast<const char*>(music->data()), music->size());
}

std::string openCommand(const std::string& path) { return "open \"" + path + "\" type mpegvideo alias bgm"; }

// A launcher with the MCI player over a recording MCI, music from config.
struct musicFixture {
  explicit musicFixture(launcherConfig config = {}) : f(0, std::move(config)) {
    f.l().audio = std::make_unique<mciAudioPlayer>(mci.sender(), "bgm");
  }
  fakeMci mci;
  launcherFixture f;
  TempDir temp;
  temporaryFolder tempFolder{temp.str()};
};

enum class source { builtIn, onDisk, pack, none };

struct sourceCase {
  const char* name;
  const char* configured;  // LauncherMusic
  const char* diskFile;    // a file made under data/, or null
  const char* diskFolder;  // a folder made under data/, or null
  const char* packed;      // what the data packs give for the name
  bool tempFolderMissing;
  source expected;
  const char* asked;  // the name the data packs are asked for, or null
};

TEST(Music, PlaysTheConfiguredFileThenAPacksThenTheBuiltInPiece) {
  const sourceCase cases[] = {
      {"nothing configured", "", nullptr, nullptr, "", false, source::builtIn, nullptr},
      {"configured and on disk", "music/theme.mp3", "music/theme.mp3", nullptr, "PACKED", false, source::onDisk,
       nullptr},
      {"configured, in a pack", "music/theme.mp3", nullptr, nullptr, "PACKED", false, source::pack,
       "music/theme.mp3"},
      {"configured, nowhere", "music/theme.mp3", nullptr, nullptr, "", false, source::builtIn, "music/theme.mp3"},
      {"no temporary folder", "", nullptr, nullptr, "", true, source::none, nullptr},
      // A folder is no music: a pack may still hold the name, else the built-in piece plays.
      {"a folder", "music", nullptr, "music", "", false, source::builtIn, "music"},
      {"a folder, in a pack", "music/theme.mp3", nullptr, "music/theme.mp3", "PACKED", false, source::pack,
       "music/theme.mp3"},
      // Names that are no data file's are not looked for on disk nor in a pack
      // (under Windows, opening COM1 waits on the serial port).
      {"a device", "COM1", "COM1", nullptr, "PACKED", false, source::builtIn, nullptr},
      {"a device with an extension", "music/nul.mp3", "music/nul.mp3", nullptr, "PACKED", false, source::builtIn,
       nullptr},
      {"out of the data folder", "../theme.mp3", "../theme.mp3", nullptr, "PACKED", false, source::builtIn,
       nullptr},
  };
  for (const sourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    launcherConfig config;
    config.LauncherMusic = c.configured;
    musicFixture m(config);
    Launcher& l = m.f.l();
    const auto underData = [&](const char* name) {
      std::string p = path::join(l.dataDir, name);
      std::replace(p.begin(), p.end(), '/', path::kSeparator);
      return p;
    };
    if (c.diskFile != nullptr) {
      ASSERT_TRUE(platform::makeDirectories(path::directoryOf(underData(c.diskFile))));
      writeFile(underData(c.diskFile), "ON DISK");
    }
    if (c.diskFolder != nullptr) {
      ASSERT_TRUE(platform::makeDirectories(underData(c.diskFolder)));
    }
    const std::string tempDir = c.tempFolderMissing ? m.temp.file("missing") : m.temp.str();
    temporaryFolder tempFolder(tempDir);
    std::vector<std::string> asked;
    l.playMusic([&](const std::string& dataDir, const std::string& name) {
      asked.push_back(dataDir + "|" + name);
      return std::string(c.packed);
    });

    EXPECT_EQ(asked, c.asked == nullptr ? std::vector<std::string>{}
                                        : std::vector<std::string>{l.dataDir + "|" + c.asked});
    if (c.expected == source::none) {
      EXPECT_TRUE(m.mci.commands.empty());
      EXPECT_TRUE(l.musicTempFile.empty());
      continue;
    }
    ASSERT_FALSE(m.mci.commands.empty());
    EXPECT_EQ(m.mci.commands, (std::vector<std::string>{
                                  openCommand(c.expected == source::onDisk ? underData(c.diskFile) : l.musicTempFile),
                                  "setaudio bgm volume to 500", "play bgm repeat"}));
    if (c.expected == source::onDisk) {
      EXPECT_TRUE(l.musicTempFile.empty());
      EXPECT_EQ(orThrow(platform::listDirectory(m.temp.str()), "list"), std::vector<std::string>{});
      continue;
    }
    // A new file in the temporary folder, named qvn-music-DIGITS.mp3, holding the music.
    EXPECT_EQ(path::directoryOf(l.musicTempFile), tempDir);
    EXPECT_TRUE(std::regex_match(std::string(path::baseName(l.musicTempFile)), std::regex("qvn-music-[0-9]+\\.mp3")))
        << l.musicTempFile;
    EXPECT_EQ(readFile(l.musicTempFile), c.expected == source::pack ? std::string("PACKED") : builtInMusic());
    // The window's destruction stops the music and removes the file.
    m.f.send(WM_DESTROY_MESSAGE);
    EXPECT_EQ(std::vector<std::string>(m.mci.commands.end() - 2, m.mci.commands.end()),
              (std::vector<std::string>{"stop bgm", "close bgm"}));
    EXPECT_FALSE(platform::fileStatus(l.musicTempFile));
  }
}

// A launcher that was killed leaves its music file behind; the next start
// removes it, and only it: the files of launchers still running, and whatever
// else lies in the temporary folder, stay.
TEST(Music, TheStartRemovesTheMusicFilesOfLaunchersThatNoLongerRun) {
  ASSERT_TRUE(platform::processRunning(platform::currentProcessId()));
  // No system gives a process this id (Windows ids are multiples of four, far smaller).
  constexpr uint32_t kGone = 999999996;
  ASSERT_FALSE(platform::processRunning(kGone));
  char own[32];
  std::snprintf(own, sizeof own, "%010u", static_cast<unsigned>(platform::currentProcessId()));

  musicFixture m;
  const std::vector<std::string> stale = {"qvn-music-0999999996123456.mp3", "qvn-music-0999999996000000.mp3"};
  const std::vector<std::string> kept = {
      "qvn-music-" + std::string(own) + "654321.mp3",  // a running launcher's
      "qvn-music-123456789.mp3",                         // named otherwise: whose, nobody can tell
      "qvn-music-0999999996123456.mp3.part",
      "qvn-music-09999999961234567.mp3",
      "qvn-music-099999999612345x.mp3",
      "qvn-music-9999999999123456.mp3",  // an id no process can have
      "theme.mp3",
  };
  for (const std::string& name : stale) writeFile(m.temp.file(name), "OLD");
  for (const std::string& name : kept) writeFile(m.temp.file(name), "KEEP");
  ASSERT_TRUE(platform::makeDirectories(m.temp.file("qvn-music-0999999996999999.mp3")));

  m.f.l().playMusic();

  // The launcher's own new file is there, so the removal is over.
  ASSERT_FALSE(m.f.l().musicTempFile.empty());
  std::vector<std::string> expected = kept;
  expected.push_back("qvn-music-0999999996999999.mp3");
  expected.push_back(std::string(path::baseName(m.f.l().musicTempFile)));
  std::vector<std::string> left = orThrow(platform::listDirectory(m.temp.str()), "list");
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // Its own name carries this process's id, for the next start to tell.
  EXPECT_TRUE(std::string(path::baseName(m.f.l().musicTempFile)).starts_with("qvn-music-" + std::string(own)));
  for (const std::string& name : kept) EXPECT_EQ(readFile(m.temp.file(name)), "KEEP") << name;
}

TEST(Music, TheBuiltInPieceIsAnMp3OfItsOwn) {
  const std::string music = builtInMusic();
  ASSERT_GT(music.size(), 100000u);
  // An MPEG audio frame header or an ID3 tag at the start.
  EXPECT_TRUE(music.starts_with("ID3") || (static_cast<uint8_t>(music[0]) == 0xFF &&
                                           (static_cast<uint8_t>(music[1]) & 0xE0) == 0xE0));
}

TEST(Music, AMutedStartPlaysAtVolumeZero) {
  for (const bool muted : {false, true}) {
    launcherConfig config;
    config.LauncherMuted = muted ? 1 : 0;
    musicFixture m(config);
    startMusic(m.f.l());
    std::vector<std::string> expected = {openCommand(m.f.l().musicTempFile), "setaudio bgm volume to 500",
                                         "play bgm repeat"};
    if (muted) expected.push_back("setaudio bgm volume to 0");
    EXPECT_EQ(m.mci.commands, expected) << muted;
  }
}

TEST(Music, TheMuteControlAndTheFadeOutSetTheVolume) {
  musicFixture m;
  startMusic(m.f.l());
  m.mci.commands.clear();
  m.f.click(20, 110);  // the mute control: muted
  m.f.click(20, 110);  // unmuted
  m.f.l().startFadeOut({});
  for (int64_t ms : {100, 500}) {
    m.f.host.clock = m.f.l().fadeOutStart + milliseconds(ms);
    m.f.timer(kFadeOutTimer);
  }
  EXPECT_EQ(m.mci.commands, (std::vector<std::string>{"setaudio bgm volume to 0", "setaudio bgm volume to 500",
                                                      "setaudio bgm volume to 400", "setaudio bgm volume to 0"}));
}

TEST(Music, RunStopsItBeforeTheGameStarts) {
  musicFixture m;
  startMusic(m.f.l());
  m.f.click(540, 480);  // Run
  m.f.finishFadeOut();
  EXPECT_EQ(std::vector<std::string>(m.mci.commands.end() - 2, m.mci.commands.end()),
            (std::vector<std::string>{"stop bgm", "close bgm"}));
  EXPECT_TRUE(m.f.l().gameLaunched);
}

// The game entry's task starts the game while the window's thread mutes the
// music: every MCI command still comes from the one music thread, in order,
// and the stop has closed the device by the time launchGame returns.
TEST(MusicThread, TakesCallsFromTheWindowAndATaskAndSendsThemFromItsOwnThread) {
  fakeMci mci;
  launcherFixture f;
  f.l().audio = std::make_unique<musicThread>(std::make_unique<mciAudioPlayer>(mci.sender(), "bgm"));
  TempDir temp;
  temporaryFolder tempFolder(temp.str());
  startMusic(f.l());
  std::thread::id taskThread;
  std::thread task([&] {
    taskThread = std::this_thread::get_id();
    (void)f.l().launchGame();
  });
  for (int i = 0; i < 20; ++i) f.click(20, 110);  // the mute control, on the window's thread
  task.join();
  // After launchGame the device is closed: nothing more is sent.
  ASSERT_GE(mci.commands.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(mci.commands.begin(), mci.commands.begin() + 3),
            (std::vector<std::string>{openCommand(f.l().musicTempFile), "setaudio bgm volume to 500",
                                      "play bgm repeat"}));
  EXPECT_EQ(std::vector<std::string>(mci.commands.end() - 2, mci.commands.end()),
            (std::vector<std::string>{"stop bgm", "close bgm"}));
  for (size_t i = 3; i + 2 < mci.commands.size(); ++i) {
    EXPECT_TRUE(mci.commands[i] == "setaudio bgm volume to 0" || mci.commands[i] == "setaudio bgm volume to 500")
        << mci.commands[i];
  }
  const std::thread::id musicThreadId = mci.threads.front();
  for (const std::thread::id t : mci.threads) EXPECT_EQ(t, musicThreadId);
  EXPECT_NE(musicThreadId, std::this_thread::get_id());
  EXPECT_NE(musicThreadId, taskThread);
  EXPECT_FALSE(f.l().audio->isPlaying());
}

// Reading a piece out of a large pack takes a while: the window's thread does
// not wait for it, and the reading happens on the player's thread.
TEST(MusicThread, TheMusicIsFoundAndReadOnThePlayersThread) {
  fakeMci mci;
  launcherConfig config;
  config.LauncherMusic = "music/theme.mp3";
  launcherFixture f(0, config);
  f.l().audio = std::make_unique<musicThread>(std::make_unique<mciAudioPlayer>(mci.sender(), "bgm"));
  TempDir temp;
  temporaryFolder tempFolder(temp.str());
  std::mutex mu;
  std::condition_variable cv;
  bool released = false, heldTooLong = false;
  std::thread::id readerThread;
  startMusic(f.l(), [&](const std::string&, const std::string&) {
    std::unique_lock lock(mu);
    readerThread = std::this_thread::get_id();
    heldTooLong = !cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    return std::string("PACKED");
  });
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  f.l().audio->Stop();
  EXPECT_FALSE(heldTooLong) << "startMusic waited for the pack";
  EXPECT_EQ(mci.commands, (std::vector<std::string>{openCommand(f.l().musicTempFile), "setaudio bgm volume to 500",
                                                    "play bgm repeat", "stop bgm", "close bgm"}));
  EXPECT_EQ(readFile(f.l().musicTempFile), "PACKED");
  ASSERT_FALSE(mci.threads.empty());
  EXPECT_EQ(readerThread, mci.threads.front());
  EXPECT_NE(readerThread, std::this_thread::get_id());
}

// Opening a device can take a while: the window's thread does not wait for it.
TEST(MusicThread, PlayReturnsBeforeTheDeviceHasOpened) {
  fakeMci mci;
  mci.block = "open";
  {
    musicThread player(std::make_unique<mciAudioPlayer>(mci.sender(), "bgm"));
    EXPECT_TRUE(player.Play("theme.mp3"));
    player.SetVolume(1500);
    // Released only once Play and SetVolume have returned.
    mci.release();
    player.Stop();
    EXPECT_FALSE(player.isPlaying());
  }
  EXPECT_FALSE(mci.heldTooLong) << "Play waited for the open";
  EXPECT_EQ(mci.commands,
            (std::vector<std::string>{"open \"theme.mp3\" type mpegvideo alias bgm", "setaudio bgm volume to 500",
                                      "play bgm repeat", "setaudio bgm volume to 1000", "stop bgm", "close bgm"}));
}

// The window deletes the music's file right after Stop: the device must be
// closed by then.
TEST(MusicThread, StopReturnsOnceTheDeviceIsClosed) {
  fakeMci mci;
  mci.block = "close";
  musicThread player(std::make_unique<mciAudioPlayer>(mci.sender(), "bgm"));
  EXPECT_TRUE(player.Play("theme.mp3"));
  std::thread releaser([&mci] {
    mci.waitUntilHeld();
    mci.release();
  });
  player.Stop();
  const std::vector<std::string> sent = mci.snapshot();
  releaser.join();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "close bgm");
  EXPECT_FALSE(player.isPlaying());
  EXPECT_FALSE(mci.heldTooLong);
}

}  // namespace
}  // namespace qvn::test
