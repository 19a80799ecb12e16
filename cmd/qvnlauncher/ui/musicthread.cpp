/*
 * Forwards player calls to one worker thread as closures in a queue guarded by mu_. Callers push
 * and signal; run pops in order, works on player_ and then publishes its state through two
 * atomics, which the getters read without the lock.
 */
#include "ui/musicthread.h"

namespace qvn {

musicThread::musicThread(std::unique_ptr<audioPlayer> player)
    : player_(std::move(player)), thread_([this] { run(); }) {}

musicThread::~musicThread() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void musicThread::post(command c) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(c));
  }
  cv_.notify_one();
}

void musicThread::run() {
  for (;;) {
    command c;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      // Empty here only when ending, so commands queued before destruction still run.
      if (queue_.empty()) return;
      c = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so a slow command does not hold up post.
    c.work(*player_);
    playing_ = player_->isPlaying();
    volume_ = player_->nominalVolume();
    if (c.done != nullptr) c.done->set_value();
  }
}

Status musicThread::Play(const std::string& path) {
  // Nobody waits for the answer: a player without music is silent.
  post({[path](audioPlayer& p) { (void)p.Play(path); }});
  return {};
}

void musicThread::PlayChosen(const musicChooser& choose) {
  post({[choose](audioPlayer& p) { p.PlayChosen(choose); }});
}

void musicThread::SetVolume(int64_t level) {
  post({[level](audioPlayer& p) { p.SetVolume(level); }});
}

void musicThread::Stop() {
  std::promise<void> stopped;
  // The pointer to this local stays valid because Stop waits; called on the player's own thread,
  // it would wait forever.
  post({[](audioPlayer& p) { p.Stop(); }, &stopped});
  stopped.get_future().wait();
}

}  // namespace qvn
