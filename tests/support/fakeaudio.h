// A music player that records the volumes it is given.
#pragma once

#include <vector>

#include "ui/audio.h"

namespace qvn {

class fakeAudioPlayer : public audioPlayer {
 public:
  void SetVolume(int64_t level) override {
    if (playing) levels.push_back(level);
  }
  void Stop() override {
    if (playing) ++stops;
    playing = false;
  }
  bool isPlaying() const override { return playing; }
  int64_t nominalVolume() const override { return 500; }

  bool playing = true;
  int stops = 0;
  std::vector<int64_t> levels;
};

}  // namespace qvn
