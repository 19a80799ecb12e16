#include "filesync.h"

#include <stdexcept>

namespace qvn::test {

namespace {
renameWatch* active = nullptr;  // set and cleared while no file call runs
}

renameWatch::renameWatch() {
  if (active != nullptr) throw std::logic_error("one renameWatch at a time");
  active = this;
  platform::observeFileEvents(&renameWatch::observe);
}

renameWatch::~renameWatch() {
  platform::observeFileEvents(nullptr);
  active = nullptr;
}

void renameWatch::observe(const platform::fileEvent& event) { active->note(event); }

void renameWatch::note(const platform::fileEvent& event) {
  using kind = platform::fileEvent::kind;
  std::lock_guard lock(mutex_);
  switch (event.what) {
    case kind::opened:
      pathOf_[event.handle] = std::string(event.path);
      if (event.writable) unflushed_[std::string(event.path)] = true;
      break;
    case kind::written:
      unflushed_[pathOf_[event.handle]] = true;
      break;
    case kind::flushed:
      unflushed_[pathOf_[event.handle]] = false;
      break;
    case kind::renamed: {
      const std::string from(event.path), to(event.to);
      const bool unflushed = unflushed_[from];
      renamed_.push_back(to);
      if (unflushed) renamedUnflushed_.push_back(to);
      unflushed_.erase(from);
      unflushed_[to] = unflushed;
      break;
    }
  }
}

std::vector<std::string> renameWatch::renamed() const {
  std::lock_guard lock(mutex_);
  return renamed_;
}

std::vector<std::string> renameWatch::renamedUnflushed() const {
  std::lock_guard lock(mutex_);
  return renamedUnflushed_;
}

}  // namespace qvn::test
