// The background music player, as the window's controls see it.
#pragma once

#include <cstdint>

namespace qvn {

class audioPlayer {
 public:
  virtual ~audioPlayer() = default;
  // 0 (silent) to 1000; does nothing unless music is playing.
  virtual void SetVolume(int64_t level) = 0;
};

}  // namespace qvn
