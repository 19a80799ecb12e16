#include "keyfolder.h"

#include <cstdlib>

#include "base/path.h"

namespace qvn::test {

#ifdef _WIN32
keyFolder::keyFolder() = default;
#else
scopedEnv::scopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  set(value);
}

scopedEnv::~scopedEnv() { set(saved_); }

void scopedEnv::set(const std::optional<std::string>& value) {
  if (value) ::setenv(name_, value->c_str(), 1);
  else ::unsetenv(name_);
}

keyFolder::keyFolder() { use(dir_.str()); }

std::string keyFolder::keyFile() const { return path::join(path::join(current_, "quorvane"), "token.key"); }

void keyFolder::use(const std::string& configHome) {
  current_ = configHome;
  xdg_.set(current_);
}
#endif

}  // namespace qvn::test
