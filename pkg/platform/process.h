// The running process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::platform {

// The program's arguments as UTF-8, the program name first. On Windows they
// are taken from the UTF-16 command line; argv is used natively.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Starts the program at path as a separate process and returns at once,
// without waiting for it. The program gets its own path as its first argument
// and args after it, and inherits the environment and the working folder.
Status startProcess(const std::string& path, const std::vector<std::string>& args = {});

// Starts the program at path (absolute) with no arguments in workingDir and
// returns at once, without waiting for it. It inherits the environment. On
// Windows it gets no command line, so it sees only its own path; natively
// that path is its one argument.
Status startProcessIn(const std::string& path, const std::string& workingDir);

// Whether standard error is an interactive terminal (a console on Windows).
bool standardErrorIsTerminal();
// The width of standard error's terminal in columns; 0 when it is none or unknown.
int standardErrorColumns();

// This process's id.
uint32_t currentProcessId();
// Whether a process with this id exists now. A process that exists but may
// not be asked about counts as running; an id the system cannot hold, as not.
bool processRunning(uint32_t id);

}  // namespace qvn::platform
