/*
 * Turns a manifest path into an ordered list of base URLs: a hash of the path picks where the walk
 * round the mirrors starts, and failed() sets flags that later walks skip.
 */
#include "patch/mirrors.h"

namespace qvn {

namespace {

// FNV-1a: the same mirror for the same path on every machine and every run.
uint64_t stableHash(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace

downloadSources::downloadSources(std::string updateURL, std::vector<std::string> mirrors)
    : updateURL_(std::move(updateURL)), mirrors_(std::move(mirrors)), dropped_(new std::atomic<bool>[mirrors_.size()]) {
  for (size_t i = 0; i < mirrors_.size(); ++i) dropped_[i] = false;
}

std::vector<std::string_view> downloadSources::forPath(std::string_view manifestPath) const {
  std::vector<std::string_view> order;
  const size_t n = mirrors_.size();
  order.reserve(n + 1);
  // With three mirrors and a remainder of 2 the order is 2, 0, 1; without mirrors the modulo would
  // divide by zero.
  const size_t first = n > 0 ? stableHash(manifestPath) % n : 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first + k) % n;
    if (!dropped_[i].load()) order.emplace_back(mirrors_[i]);
  }
  // The views point into this object's strings, so they must not outlive it.
  order.emplace_back(updateURL_);
  return order;
}

void downloadSources::failed(std::string_view base) {
  for (size_t i = 0; i < mirrors_.size(); ++i) {
    // No early exit: a mirror listed twice is dropped in both places.
    if (mirrors_[i] == base) dropped_[i] = true;
  }
}

}  // namespace qvn
