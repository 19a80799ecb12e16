// What a batch of downloads shares besides its workers: the temporary names
// its files take, the folders it creates and the tasks that put its files in
// place. The workers are fileFetcher::downloadFilesParallel (patch/fetcher.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "patch/download.h"
#include "patch/manifestentry.h"

namespace qvn {

// The temporary files of one batch of downloads, as manifest paths: a file's
// path followed by ".tmp", once more for as long as that is a name the
// manifest lists or another file of the batch took, so that no download
// writes over, or deletes, a listed file or another's temporary file.
class tempNames {
 public:
  tempNames(std::span<const manifestEntry> listed, std::span<const manifestEntry> downloads);
  // The temporary file of one of the downloads.
  [[nodiscard]] const std::string& of(const std::string& path) const { return names_.at(path); }

 private:
  std::unordered_map<std::string, std::string> names_;
};

// Folders the downloads of one batch created, so that a failed batch can
// remove those it left empty. Safe to use from several workers.
class createdFolders {
 public:
  // Creates dir and any missing parents, remembering which were missing.
  [[nodiscard]] Status make(const std::string& dir);
  // Removes the remembered folders that are empty, deepest first. Called once
  // no worker uses them.
  void removeEmpty();

 private:
  std::mutex mu_;
  std::vector<std::string> made_;
};

// Puts verified downloads in place on tasks of its own. The flush before a
// file's rename waits for the disk; meanwhile the worker that fetched the
// file goes on to its next one. Several flushes wait at once, as the
// workers' own did: a file system commits flushes that wait together in one
// go, where one after the other each would wait for a commit of its own.
class placer {
 public:
  // Called on the placer's task for each file: in place, or the failure of
  // its flush or rename (the temporary file is then removed).
  using doneFn = std::function<void(const manifestEntry&, Status)>;

  // tasks: how many flushes may wait at once.
  placer(size_t tasks, doneFn done);
  // Places every file handed over, then ends its tasks.
  ~placer();
  placer(const placer&) = delete;
  placer& operator=(const placer&) = delete;

  // temp holds entry's verified content; it is renamed to dest.
  void place(std::unique_ptr<tempDownload> temp, std::string dest, const manifestEntry& entry);

 private:
  struct item {
    std::unique_ptr<tempDownload> temp;
    std::string dest;
    const manifestEntry* entry = nullptr;
  };
  void run();

  doneFn done_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<item> queue_;
  bool closing_ = false;
  std::vector<std::thread> tasks_;  // started last, once the members they use exist
};

}  // namespace qvn
