/*
 * Runs a separate probe program that fails in a chosen way, then judges what the failure guard
 * left behind: the exit code, the crash log and the message shown. A real fault would end the test
 * process itself, hence the child process. Each run has its own install folder, so a log holds the
 * traces of one run only. The last test calls runGuarded directly, within this process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <vector>

#include "guard/failureguard.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kProbe[] = "fault_probe.exe";
#else
constexpr char kProbe[] = "fault_probe";
#endif

// Copies the probe into a fresh install folder, runs it and returns the folder.
struct ProbeRun {
  test::TempDir dir;
  // Stays -1 until the probe has run, a value that no test expects.
  int exitCode = -1;
  std::string log;
  std::string shown;
};

// Fills in the caller's run, whose folder stays in place for as long as the caller keeps the
// struct. The kind is passed to the probe as its single argument and selects the fault.
void runProbe(ProbeRun& run, const std::string& kind) {
  const fs::path source = fs::u8path(test::besideTestExecutable(kProbe));
  const fs::path target = run.dir.path() / kProbe;
  fs::copy_file(source, target);
  run.exitCode = test::runProgram(run.dir.file(kProbe), {kind});
  const fs::path log = run.dir.path() / "logs" / "launcher_crash.log";
  // A missing file is not an error here: the text stays empty, and NoFaultNoEntry relies on that.
  if (fs::exists(log)) run.log = test::readFile(run.dir.file("logs/launcher_crash.log"));
  if (fs::exists(run.dir.path() / "shown.txt")) run.shown = test::readFile(run.dir.file("shown.txt"));
}

TEST(FailureGuard, FaultsBecomeCrashLogEntryAndUnexpectedErrorMessage) {
  struct Case {
    const char* kind;
    // This is spliced into a regular expression, so literal parentheses have to be escaped.
    const char* errorPattern;  // the Error line's value
  };
  std::vector<Case> cases = {
#ifdef _WIN32
      {"null", "Exception 0xC0000005 \\(access violation\\) at 0x[0-9A-F]{16}: writing address 0x0{16}"},
      {"divzero", "Exception 0xC0000094 \\(integer divide by zero\\) at 0x[0-9A-F]{16}"},
      {"stackoverflow", "Exception 0xC00000FD \\(stack overflow\\) at 0x[0-9A-F]{16}"},
#else
      {"null", "SIGSEGV: segmentation violation at address (0x0|\\(nil\\))"},
      {"divzero", "SIGFPE: arithmetic exception at address 0x[0-9a-f]+"},
#endif
      {"throw", "std::runtime_error: probe fault"},
      {"callback", "std::runtime_error: probe fault"},
      {"terminate", "terminate called without an active exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ProbeRun run;
    runProbe(run, c.kind);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, std::string("E:12\n") + kUnexpectedErrorMessage);
    const std::regex entry(std::string("=== CRASH ===\n"
                                       "Time:    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ\n"
                                       "Version: [^\n]+\n"
                                       "Commit:  [^\n]+\n"
                                       "Build:   [^\n]+\n"
                                       "Error:   ") +
                           c.errorPattern +
                           "\n"
                           "\n"
                           "Stack trace:\n"
                           "([^\n]+\n)+"
                           "\n");
    // The whole log has to match, not just a part of it. Stack lines cannot be empty, so the first
    // blank line after them must be the end of the log, and a second entry would fail the match.
    EXPECT_TRUE(std::regex_match(run.log, entry)) << run.log;
    // 13 is the length of "Stack trace:\n", so this is the offset of the first byte of the trace.
    const size_t stackStart = run.log.find("Stack trace:\n") + 13;
    if (stackStart < run.log.size()) {
      // The 2 stands for the line end after the trace and the blank line after that. The limit
      // covers the trace text alone.
      EXPECT_LE(run.log.size() - stackStart - 2, kMaxStackTraceBytes);
      // The trace is the probe's own stack, not an empty or made-up one.
      EXPECT_NE(run.log.find("fault_probe", stackStart), std::string::npos) << run.log;
    }
  }
}

// The trace of a fault a hundred frames deep is longer than the log keeps:
// the block holds exactly the first 4096 bytes of it. The Windows walk ends at
// 64 frames of about 46 bytes, short of the cap: there the block is the whole
// walk, deep into the recursion.
TEST(FailureGuard, ALongStackTraceIsCut) {
  ProbeRun run;
  runProbe(run, "deepthrow");
  EXPECT_EQ(run.shown, std::string("E:12\n") + kUnexpectedErrorMessage);
  const std::string head = "\nStack trace:\n";
  const size_t start = run.log.find(head);
  ASSERT_NE(start, std::string::npos) << run.log;
  const std::string trace = run.log.substr(start + head.size());
  // This has to hold before the sizes below are worked out: with fewer than two characters, size()
  // - 2 would wrap around to a huge number.
  ASSERT_TRUE(trace.ends_with("\n\n")) << trace;
#ifdef _WIN32
  EXPECT_LE(trace.size() - 2, kMaxStackTraceBytes) << trace;
  size_t frames = 0;
  // Counts how often the probe's name occurs, as a measure of the frames. Searching on from at + 1
  // keeps the loop from finding the same place again.
  for (size_t at = trace.find("fault_probe"); at != std::string::npos; at = trace.find("fault_probe", at + 1)) ++frames;
  EXPECT_GE(frames, 50u) << trace;
#else
  EXPECT_EQ(trace.size() - 2, kMaxStackTraceBytes) << trace;
#endif
  EXPECT_NE(trace.find("fault_probe"), std::string::npos) << trace;
}

TEST(FailureGuard, NoFaultNoEntry) {
  ProbeRun run;
  runProbe(run, "none");
  // Without a fault the probe's own exit code 3 comes through, whereas the guarded faults above
  // end with 0.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.log, "");
  EXPECT_EQ(run.shown, "");
}

TEST(FailureGuard, BackgroundTaskGuardDescribesTheFault) {
  EXPECT_EQ(runGuarded([] {}), std::nullopt);
  // The description is the type's name, then the exception's own message. A thrown int has no
  // message, so the type stands alone.
  EXPECT_EQ(runGuarded([] { throw std::out_of_range("index 5 of 3"); }), "std::out_of_range: index 5 of 3");
  EXPECT_EQ(runGuarded([] { throw 7; }), "int");
}

}  // namespace
}  // namespace qvn
