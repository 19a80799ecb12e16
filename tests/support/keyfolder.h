// The token key's folder for one test. Natively the protection keeps its key
// file under $XDG_CONFIG_HOME: each test points that at a fresh folder, so that
// no test reads or writes the real user's key. DPAPI on Windows needs nothing.
#pragma once

#include <optional>
#include <string>

#include "testsupport.h"

namespace qvn::test {

// How the unprotect errors begin.
#ifdef _WIN32
inline constexpr char kUnprotectError[] = "CryptUnprotectData: ";
#else
inline constexpr char kUnprotectError[] = "unprotect: ";
#endif

#ifndef _WIN32
// Sets (or, with nullopt, removes) an environment variable until it goes out
// of scope.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::optional<std::string>& value);
  ~scopedEnv();
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

  void set(const std::optional<std::string>& value);

 private:
  const char* name_;
  std::optional<std::string> saved_;
};
#endif

class keyFolder {
 public:
  keyFolder();

#ifndef _WIN32
  // The configuration folder in effect, and the key file inside it.
  const std::string& configHome() const { return current_; }
  std::string keyFile() const;
  // Moves the key to another configuration folder, as another user has.
  void use(const std::string& configHome);

 private:
  TempDir dir_;
  std::string current_;
  scopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
#endif
};

}  // namespace qvn::test
