// The background music player, as the window and its controls see it, and the
// player itself over the media control interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/mci.h"

namespace qvn {

// Finds the music to play and gives its path, or nothing for silence. It may
// read files (a data pack, the temporary folder), so it can take a while.
using musicChooser = std::function<std::string()>;

class audioPlayer {
 public:
  virtual ~audioPlayer() = default;
  // Stops what plays, opens path and plays it in a loop at volume 500.
  [[nodiscard]] virtual Status Play(const std::string& path) = 0;
  // Plays what choose finds, where the player carries out its commands; silent
  // when it finds nothing or the music does not play.
  virtual void PlayChosen(const musicChooser& choose) {
    if (const std::string path = choose(); !path.empty()) (void)Play(path);
  }
  // 0 (silent) to 1000; does nothing unless music is playing.
  virtual void SetVolume(int64_t level) = 0;
  // Stops and closes the music; does nothing unless it is playing.
  virtual void Stop() = 0;
  virtual bool isPlaying() const = 0;
  // The volume playback started at, which fades scale down from.
  virtual int64_t nominalVolume() const = 0;
};

inline constexpr int64_t kMusicVolume = 500;

// The player over MCI command strings: one device under one alias. It has no
// lock and its device answers only the thread that opened it: the launcher
// runs it inside a musicThread (ui/musicthread.h).
class mciAudioPlayer final : public audioPlayer {
 public:
  mciAudioPlayer(platform::mciSender send, std::string alias);

  Status Play(const std::string& path) override;
  void SetVolume(int64_t level) override;
  void Stop() override;
  bool isPlaying() const override { return playing; }
  int64_t nominalVolume() const override { return volume; }

  const std::string alias;

 private:
  platform::mciSender send_;
  bool playing = false;
  int64_t volume = 0;
};

}  // namespace qvn
