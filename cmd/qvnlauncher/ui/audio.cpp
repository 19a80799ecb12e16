#include "ui/audio.h"

#include <algorithm>

namespace qvn {

mciAudioPlayer::mciAudioPlayer(platform::mciSender send, std::string deviceAlias)
    : alias(std::move(deviceAlias)), send_(std::move(send)) {}

Status mciAudioPlayer::Play(const std::string& path) {
  Stop();
  // MPEG audio through the media graph first; then whatever the file's type names.
  if (auto opened = send_("open \"" + path + "\" type mpegvideo alias " + alias); !opened) {
    if (auto plain = send_("open \"" + path + "\" alias " + alias); !plain) return plain;
  }
  volume = kMusicVolume;
  (void)send_("setaudio " + alias + " volume to " + std::to_string(volume));  // else it plays at its own volume
  if (auto played = send_("play " + alias + " repeat"); !played) return played;
  playing = true;
  return {};
}

void mciAudioPlayer::SetVolume(int64_t level) {
  if (!playing) return;
  (void)send_("setaudio " + alias + " volume to " + std::to_string(std::clamp<int64_t>(level, 0, 1000)));
}

void mciAudioPlayer::Stop() {
  if (!playing) return;
  // Best effort: nothing else could stop a device that refuses.
  (void)send_("stop " + alias);
  (void)send_("close " + alias);
  playing = false;
}

}  // namespace qvn
