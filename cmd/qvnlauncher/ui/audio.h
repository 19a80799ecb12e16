// The background music player, as the window and its controls see it.
#pragma once

#include <cstdint>

namespace qvn {

class audioPlayer {
 public:
  virtual ~audioPlayer() = default;
  // 0 (silent) to 1000; does nothing unless music is playing.
  virtual void SetVolume(int64_t level) = 0;
  // Stops and closes the music; does nothing unless it is playing.
  virtual void Stop() = 0;
  virtual bool isPlaying() const = 0;
  // The volume playback started at, which fades scale down from.
  virtual int64_t nominalVolume() const = 0;
};

}  // namespace qvn
