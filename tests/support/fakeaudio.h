// A music player that records what it is asked.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "ui/audio.h"

namespace qvn {

class fakeAudioPlayer : public audioPlayer {
 public:
  Status Play(const std::string& path) override {
    played.push_back(path);
    playing = true;
    return {};
  }
  void SetVolume(int64_t level) override {
    if (playing) levels.push_back(level);
  }
  void Stop() override {
    stopThreads.push_back(std::this_thread::get_id());
    if (playing) ++stops;
    playing = false;
  }
  bool isPlaying() const override { return playing; }
  int64_t nominalVolume() const override { return 500; }

  bool playing = true;
  int stops = 0;
  std::vector<int64_t> levels;
  std::vector<std::string> played;
  std::vector<std::thread::id> stopThreads;  // the thread of every Stop call
};

}  // namespace qvn
