// The launcher's background music: which piece plays, and the temporary file
// for music that is not a plain file on disk (MCI plays from a path).
#include <algorithm>
#include <random>

#include "base/path.h"
#include "platform/files.h"
#include "ui/embed.h"
#include "window/launcher.h"

namespace qvn {

namespace {

// A new file "qvn-music-DIGITS.mp3" in the temporary folder holding data; its path.
Result<std::string> writeMusicTempFile(std::span<const uint8_t> data) {
  auto dir = platform::temporaryDirectory();
  if (!dir) return fail(wrap("temporary folder", std::move(dir.error())));
  std::random_device seed;
  std::mt19937_64 rng(seed());
  std::uniform_int_distribution<uint64_t> digits(100000000, 999999999);
  // A taken name is tried again with other digits, a few times.
  Error last("no free name");
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string file = path::join(*dir, "qvn-music-" + std::to_string(digits(rng)) + ".mp3");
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

}  // namespace

void Launcher::playMusic(const dataFileResolver& resolveDataFile) {
  if (!audio) return;
  std::string source;
  std::string packed;
  std::span<const uint8_t> data;
  if (!config.LauncherMusic.empty()) {
    std::string onDisk = path::join(dataDir, config.LauncherMusic);
    std::replace(onDisk.begin(), onDisk.end(), '/', path::kSeparator);
    if (platform::fileStatus(onDisk)) {
      source = onDisk;
    } else if (resolveDataFile) {
      packed = resolveDataFile(dataDir, config.LauncherMusic);
      data = std::span(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    }
  }
  if (source.empty() && data.empty()) {
    if (auto builtIn = embeddedFile("assets/music.mp3")) data = *builtIn;
  }
  if (source.empty() && !data.empty()) {
    auto written = writeMusicTempFile(data);
    if (!written) return;
    source = musicTempFile = *written;
  }
  packed.clear();
  packed.shrink_to_fit();
  if (source.empty()) return;
  // Without music the launcher works as well; nobody is told.
  (void)audio->Play(source);
}

}  // namespace qvn
