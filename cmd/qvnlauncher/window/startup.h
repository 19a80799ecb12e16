// The launcher's start once its folder and configuration are known: the skin,
// the Launcher record with its patch run, panel and buttons, and the window.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "config/config.h"
#include "patch/patcher.h"
#include "window/launcher.h"
#include "window/windowhost.h"

namespace qvn {

inline constexpr char kSkinFailedMessage[] = "Failed to load the launcher skin.";
inline constexpr char kSkinFailedCode[] = "E:2";
inline constexpr char kWindowFailedMessage[] = "Failed to create the launcher window.";
inline constexpr char kWindowFailedCode[] = "E:3";

// A start that cannot go on: the stand-alone message and its code.
struct startupError {
  const char* message;
  const char* code;
};

struct startedLauncher {
  std::unique_ptr<Launcher> launcher;
  // The patch run's task, when one was started. The launcher abandons it at
  // exit; tests join it.
  std::thread patchRun;
};

// data/launcher/<n>, n the configured skin number.
std::string skinFolder(const std::string& dataDir, int64_t skinNumber);

// Loads the skin, builds the Launcher and makes it the process's launcher,
// starts the patch run (or enables Setup and Run when updates are off) and
// creates the window. The window's messages reach the launcher from then on.
[[nodiscard]] std::expected<startedLauncher, startupError> startLauncher(windowHost& host,
                                                                         const std::string& installDir,
                                                                         launcherConfig config,
                                                                         httpClientFactory makeClient,
                                                                         std::unique_ptr<audioPlayer> audio = nullptr);

// The music once the window shows: playMusic, then silence when the mute
// control starts muted.
void startMusic(Launcher& l, const dataFileResolver& resolveDataFile = {});

}  // namespace qvn
