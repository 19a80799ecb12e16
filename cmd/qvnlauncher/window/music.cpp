// The launcher's background music: which piece plays, and the temporary file
// for music that is not a plain file on disk (MCI plays from a path). All of
// it runs where the player carries out its commands, on its own thread in the
// launcher: reading a piece out of a large pack, or listing the temporary
// folder, must not hold up the window's first frame.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>

#include "base/path.h"
#include "patch/manifestpath.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ui/embed.h"
#include "window/launcher.h"

namespace qvn {

namespace {

// A temporary music file is named qvn-music-DIGITS.mp3: the writer's process
// id in ten digits, then six random ones. A launcher that is killed leaves its
// file behind; the id tells such a file from one another launcher still plays.
constexpr std::string_view kMusicFilePrefix = "qvn-music-", kMusicFileSuffix = ".mp3";
constexpr size_t kWriterDigits = 10, kRandomDigits = 6;

// The writer's process id, when name is a launcher's temporary music file.
std::optional<uint32_t> musicFileWriter(std::string_view name) {
  if (!name.starts_with(kMusicFilePrefix) || !name.ends_with(kMusicFileSuffix)) return std::nullopt;
  name.remove_prefix(kMusicFilePrefix.size());
  name.remove_suffix(kMusicFileSuffix.size());
  if (name.size() != kWriterDigits + kRandomDigits) return std::nullopt;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t id = 0;
  std::from_chars(name.data(), name.data() + kWriterDigits, id);
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(id);
}

// Removes the temporary music files whose launcher no longer runs. A file of
// a running launcher, or of a process that took over a dead one's id, stays.
void removeStaleMusicFiles(const std::string& tempDir) {
  auto names = platform::listDirectory(tempDir);
  if (!names) return;
  for (const std::string& name : *names) {
    const auto writer = musicFileWriter(name);
    if (writer && !platform::processRunning(*writer)) (void)platform::removeFile(path::join(tempDir, name));
  }
}

// A new temporary music file in tempDir holding data; its path.
Result<std::string> writeMusicTempFile(const std::string& tempDir, std::span<const uint8_t> data) {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  std::uniform_int_distribution<uint32_t> digits(0, 999999);
  // A taken name is tried again with other digits, a few times.
  Error last("no free name");
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%010u%06u%.*s", static_cast<int>(kMusicFilePrefix.size()),
                  kMusicFilePrefix.data(), static_cast<unsigned>(platform::currentProcessId()),
                  static_cast<unsigned>(digits(rng)), static_cast<int>(kMusicFileSuffix.size()),
                  kMusicFileSuffix.data());
    const std::string file = path::join(tempDir, name);
    auto f = platform::openFile(file, platform::OpenMode::createNew, 0600);
    if (!f) {
      last = std::move(f.error());
      continue;
    }
    if (auto written = f->write({reinterpret_cast<const char*>(data.data()), data.size()}); !written) {
      f->close();
      (void)platform::removeFile(file);
      return fail(wrap("write " + file, std::move(written.error())));
    }
    f->close();
    return file;
  }
  return fail(wrap("create temporary music file", std::move(last)));
}

// The path of the music to play, empty for none; tempFile names the file
// written for it, when one was.
std::string chooseMusic(const std::string& dataDir, const std::string& configured,
                        const dataFileResolver& resolveDataFile, std::string& tempFile) {
  auto tempDir = platform::temporaryDirectory();
  if (tempDir) removeStaleMusicFiles(*tempDir);

  std::string packed;
  std::span<const uint8_t> data;
  // The name is held to the rules of the game's files: a device (opening COM1
  // waits on the serial port) or a way out of the data folder is no music.
  if (!configured.empty() && normalManifestPath(configured)) {
    std::string onDisk = path::join(dataDir, configured);
    std::replace(onDisk.begin(), onDisk.end(), '/', path::kSeparator);
    if (auto status = platform::fileStatus(onDisk); status && !status->isDirectory) return onDisk;
    if (resolveDataFile) {
      packed = resolveDataFile(dataDir, configured);
      data = std::span(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    }
  }
  if (data.empty()) {
    if (auto builtIn = embeddedFile("assets/music.mp3")) data = *builtIn;
  }
  if (data.empty() || !tempDir) return {};
  auto written = writeMusicTempFile(*tempDir, data);
  if (!written) return {};
  tempFile = *written;
  return *written;
}

}  // namespace

void Launcher::playMusic(const dataFileResolver& resolveDataFile) {
  if (!audio) return;
  // Without music the launcher works as well; nobody is told.
  audio->PlayChosen([this, resolveDataFile, configured = config.LauncherMusic] {
    return chooseMusic(dataDir, configured, resolveDataFile, musicTempFile);
  });
}

}  // namespace qvn
