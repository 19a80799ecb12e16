// Helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as UTF-8 text, the form the code under test takes.
  std::string str() const;
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

// Runs a program with arguments, waits for it and returns its exit code
// (-1 when it could not be started).
int runProgram(const std::string& program, const std::vector<std::string>& args);

// The value of a set-up step that must work, or an exception naming the step.
template <class T>
T orThrow(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().text());
  return std::move(*r);
}

inline void orThrow(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().text());
}

#ifndef _WIN32
// While it lives, every write that would take a file of this process past
// bytes fails (EFBIG) instead of ending the process: a disk that fills up
// halfway through a write, even for root.
class fileSizeLimit {
 public:
  explicit fileSizeLimit(uint64_t bytes);
  ~fileSizeLimit();
  fileSizeLimit(const fileSizeLimit&) = delete;
  fileSizeLimit& operator=(const fileSizeLimit&) = delete;

 private:
  uint64_t previousSoft_;
  void (*previousHandler_)(int);
};
#endif

// A file beside the running test executable (its build folder).
std::string besideTestExecutable(const std::string& name);

}  // namespace qvn::test
