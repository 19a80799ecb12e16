// The batch of downloads of one patch run: the temporary names its files
// take and the folders it creates. The workers themselves are
// patcherState::downloadFilesParallel (downloads.cpp).
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "patch/manifest.h"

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

}  // namespace qvn
