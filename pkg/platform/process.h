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
// returns at once, without waiting for it. It inherits the environment. Its
// own path is its one argument (quoted in its command line on Windows, so
// that a folder with a space in it stays one argument).
Status startProcessIn(const std::string& path, const std::string& workingDir);

// From now on, libraries the process loads by name (delay-loaded system DLLs
// such as winhttp.dll and winmm.dll, LoadLibrary calls) are looked up in the
// system folder only, never in the program's own folder, which the patch run
// writes into, nor in the current folder. Call it first thing in main. A
// no-op where the platform has no such search order.
void restrictLibrarySearch();

// For a short run that builds large tables (a check of thousands of files):
// the heap grows in steps of 64 MiB, backed by huge pages where the system
// offers them on request, so that filling it costs one page fault per 2 MiB
// instead of one per 4 KiB page; every task allocates from that one heap.
// Call it first thing in main, before any task starts. A no-op where the C
// library is not glibc, on Windows and in sanitizer builds, whose allocators
// are their own.
void preferLargeHeapPages();

// The running process's id.
uint32_t currentProcessId();

// Whether standard error is an interactive terminal (a console on Windows).
bool standardErrorIsTerminal();
// The width of standard error's terminal in columns; 0 when it is none or unknown.
int standardErrorColumns();

// Whether a process with this id exists now. A process that exists but may
// not be asked about counts as running; an id the system cannot hold, as not.
bool processRunning(uint32_t id);

}  // namespace qvn::platform
