/*
 * Catches the signals of hardware faults, describes them and passes them with a stack trace to
 * reportFault. The handler is installed once for four signals; the trace, the endless wait and the
 * immediate exit are separate functions that other code can call as well.
 */
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/faults.h"
#include "platform/faults_internal.h"

namespace qvn::platform {

namespace {

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV: segmentation violation";
    case SIGBUS: return "SIGBUS: bus error";
    case SIGFPE: return "SIGFPE: arithmetic exception";
    case SIGILL: return "SIGILL: illegal instruction";
    default: return "signal";
  }
}

void onSignal(int sig, siginfo_t* info, void*) {
  char description[128];
  std::snprintf(description, sizeof description, "%s at address %p", signalName(sig), info->si_addr);
  reportFault(description, captureStackTrace());
}

}  // namespace

void installHardwareFaultHandler() {
  // The handler runs on its own stack so that a stack overflow can be reported.
  static char alternateStack[256 * 1024];
  stack_t ss{};
  // The buffer is static because the kernel goes on using it after this function has returned.
  ss.ss_sp = alternateStack;
  ss.ss_size = sizeof alternateStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  // SA_SIGINFO supplies the fault address that onSignal prints. SA_RESETHAND restores the default
  // action on entry, so the same fault inside the handler ends the process instead of looping.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

void waitForFaultHandling() {
  // pause returns after every handled signal, hence the loop; this function never returns.
  for (;;) pause();
}

std::string captureStackTrace() {
  void* frames[64];
  // At most 64 frames are kept, innermost first; a deeper stack loses its outermost callers.
  const int n = backtrace(frames, 64);
  std::string out;
  char** symbols = backtrace_symbols(frames, n);
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    char line[64];
    // Numbering starts at the caller: frame 1 is printed as #00.
    std::snprintf(line, sizeof line, "#%02d %p ", i - 1, frames[i]);
    out += line;
    // Without symbols, as when memory has run out, the bare addresses are still listed.
    if (symbols != nullptr) out += symbols[i];
    out += '\n';
  }
  // The strings lie in the same allocation as the array, so one free releases them all; null is
  // fine too.
  std::free(symbols);
  if (!out.empty()) out.pop_back();  // the log adds the line end after the trace
  return out;
}

// _exit runs no atexit handlers or static destructors and flushes no stdio buffers.
void terminateProcess(int status) { _exit(status); }

}  // namespace qvn::platform
