// Files and folders, by UTF-8 path, on the platform's own calls (POSIX or Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/zonedtime.h"

namespace qvn::platform {

// The platform's error for a system error code (errno natively, GetLastError()
// on Windows), with the system's own message as its text.
Error systemError(int code);
// The last system error of this thread.
Error lastSystemError();
bool isNotFound(const Error& e);
// The platform's "file does not exist" error (isNotFound holds for it).
Error notFoundError();

enum class OpenMode {
  read,            // existing file, reading
  createTruncate,  // create or empty, reading and writing
  append,          // create or keep, every write goes to the end
  createNew,       // create, failing when the name is taken; reading and writing
};

// An open file; closed when it goes out of scope.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // Bytes read into buf; 0 at the end of the file.
  Result<size_t> read(char* buf, size_t size);
  // Bytes read at offset (for a file opened to read), whatever the position
  // of read; 0 at or past the end of the file.
  Result<size_t> readAt(uint64_t offset, char* buf, size_t size);
  // Writes all of data (one call for an append, so concurrent appends of one
  // write each do not mix).
  Status write(std::string_view data);
  // Writes all of data at offset (for a file opened to write, not to
  // append), whatever the position of write. Several threads may write
  // different parts of one file at once.
  Status writeAt(uint64_t offset, std::string_view data);
  // Copies up to size bytes of this file (opened to read) from offset to the
  // same offset of to (opened to write, not to append), whatever the position
  // of either: inside the kernel where the system can (copy_file_range
  // natively), through a buffer of the process otherwise. The bytes copied, 0
  // at or past the end of this file.
  [[nodiscard]] Result<size_t> copyTo(File& to, uint64_t offset, size_t size);
  // Waits until what was written has reached the disk (fsync natively,
  // FlushFileBuffers on Windows), so that a power loss after a rename cannot
  // leave the new name on a file whose data never got there.
  [[nodiscard]] Status flush();
  // Starts writing size bytes written at offset to the disk and returns at
  // once: a later flush then waits for what little is left, not for the
  // whole file. A hint; nothing happens where the system has no such call
  // (Windows).
  void startWriteBack(uint64_t offset, uint64_t size);
  void close();
  bool isOpen() const { return handle_ != kClosed; }

 private:
  friend Result<File> openFile(const std::string& path, OpenMode mode, unsigned permissions);
  // copyTo where the kernel copies nothing itself.
  [[nodiscard]] Result<size_t> copyThroughBuffer(File& to, uint64_t offset, size_t size);
  static constexpr intptr_t kClosed = -1;
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kClosed;
};

// permissions: the POSIX mode of a file that is created (before the umask).
// On Windows a mode that gives group and others nothing makes the file its
// owner's alone (a protected access list for the current user); any other
// mode leaves the folder's inherited rights.
Result<File> openFile(const std::string& path, OpenMode mode, unsigned permissions = 0666);

struct FileStatus {
  bool isDirectory = false;
  uint64_t size = 0;
  Instant modified;  // last write, as precise as the file system keeps it
};
Result<FileStatus> fileStatus(const std::string& path);

// What tells a file from its own earlier self without reading it: the
// volume and the file's number there, its size, its last write, and the last
// change to the file or its metadata, a time no program sets back (natively
// st_ctime, on Windows NTFS' change time).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  Instant modified;
  Instant changed;
  bool operator==(const FileIdentity&) const = default;
};
Result<FileIdentity> fileIdentity(const std::string& path);

// The status of many files of one folder tree, by paths relative to its root
// with "/" between folders (as a manifest names them), each exactly what
// fileStatus of the joined path gives. Natively the folder of the last file
// stays open and the next file of the same folder is read relative to it, as
// find reads a tree: a check of thousands of files listed folder by folder
// then costs one walk of the whole path per folder, not per file. One reader
// per thread.
class treeStatus {
 public:
  explicit treeStatus(std::string root) : root_(std::move(root)) {}
  treeStatus(const treeStatus&) = delete;
  treeStatus& operator=(const treeStatus&) = delete;
  ~treeStatus();

  Result<FileStatus> status(std::string_view relative);

 private:
  std::string root_;
  std::string folder_;  // relative to root_, the folder open as dir_
  intptr_t dir_ = -1;
  std::string joined_;  // the last whole path built, kept for its memory
};

// The local time zone's offset from UTC in effect at the given instant (with
// that date's daylight saving rule), in whole minutes.
int32_t localUtcOffsetMinutes(Instant at);

// Creates the folder and any missing parents; an existing folder is success.
Status makeDirectories(const std::string& path, unsigned permissions = 0755);
Status removeFile(const std::string& path);
// Removes a folder only when it is empty (fails otherwise).
Status removeEmptyDirectory(const std::string& path);
// Renames a file; a file that already has the new name is replaced. On
// Windows a target that is busy for a moment (another replace of it, a reader)
// is tried again for about a quarter second.
Status renameFile(const std::string& from, const std::string& to);
// Names of a folder's entries, files and folders alike, without "." and "..".
Result<std::vector<std::string>> listDirectory(const std::string& path);

// What the file calls of this process did, as they return, for the tests that
// hold a writer to its order: a file's data reaches the disk before the file
// takes its real name (see replaceFile). The observer runs on the calling
// thread; none (the default) is called outside those tests.
struct fileEvent {
  enum class kind {
    opened,   // handle, path; writable unless opened to read
    written,  // handle
    flushed,  // handle
    renamed,  // path (the old name), to
  };
  kind what;
  intptr_t handle = -1;
  std::string_view path;
  std::string_view to;
  bool writable = false;
};
using fileEventObserver = void (*)(const fileEvent&);
void observeFileEvents(fileEventObserver observer);

// The platform's folder for temporary files (TMPDIR or /tmp natively,
// GetTempPathW on Windows), without a trailing separator.
Result<std::string> temporaryDirectory();

// The user's folder for caches that may be lost at any time:
// $XDG_CACHE_HOME or ~/.cache natively, %LOCALAPPDATA% on Windows.
Result<std::string> userCacheDirectory();

// Full path of the running executable.
Result<std::string> executablePath();

}  // namespace qvn::platform
