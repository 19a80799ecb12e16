// The music player on a thread of its own. MCI opens an MP3 by building a
// media graph, which takes long enough (a third of a second under Wine) to
// hold up the window's first frames, as does reading a piece out of a large
// data pack; and a device that plays through a graph answers only the thread
// that opened it. So every command of the player runs on one thread, in the
// order given, whoever gives it: the window's thread (start, mute, fade,
// clean-up) and the game entry's task (the stop before the game starts)
// never meet in MCI.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/audio.h"

namespace qvn {

class musicThread final : public audioPlayer {
 public:
  explicit musicThread(std::unique_ptr<audioPlayer> player);
  // Runs what was asked, then ends the thread.
  ~musicThread() override;
  musicThread(const musicThread&) = delete;
  musicThread& operator=(const musicThread&) = delete;

  // Returns at once; a failure leaves the player silent, as if never started.
  Status Play(const std::string& path) override;
  // Returns at once: the music is found and read on the player's thread too.
  void PlayChosen(const musicChooser& choose) override;
  // Returns at once.
  void SetVolume(int64_t level) override;
  // Returns once the device is closed, so that its file can be deleted.
  void Stop() override;
  // As of the last command carried out.
  bool isPlaying() const override { return playing_; }
  int64_t nominalVolume() const override { return volume_; }

 private:
  struct command {
    std::function<void(audioPlayer&)> work;
    std::promise<void>* done = nullptr;  // set once the work and the state after it are in place
  };
  void post(command c);
  void run();

  std::unique_ptr<audioPlayer> player_;  // used on the thread only
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<command> queue_;
  bool ending_ = false;
  std::atomic<bool> playing_ = false;
  std::atomic<int64_t> volume_ = 0;
  std::thread thread_;  // last: starts once the rest exists
};

}  // namespace qvn
