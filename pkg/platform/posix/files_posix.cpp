/*
 * Files and folders through POSIX calls, with errno turned into Error values. The read, write,
 * copy and flush loops work on the descriptor in handle_ and start again when a signal interrupts
 * them. Opening, sequential writing, copying in the kernel, flushing and renaming note a file
 * event once they have succeeded. The other functions take paths, and treeStatus keeps one folder
 * open between calls to save walking the same path again.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/path.h"
#include "platform/fileevents.h"
#include "platform/files.h"

namespace qvn::platform {

Error systemError(int code) { return Error(std::strerror(code), code); }
Error lastSystemError() { return systemError(errno); }
// ENOTDIR counts as well: in "a.txt/b", where a.txt is a file, nothing named b can exist.
bool isNotFound(const Error& e) { return e.systemCode() == ENOENT || e.systemCode() == ENOTDIR; }
Error notFoundError() { return systemError(ENOENT); }

void File::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  // Marks the handle as closed, so a second close does nothing and cannot hit a descriptor number
  // that has been reused.
  handle_ = kClosed;
}

// May return fewer bytes than asked for; 0 means the end of the file when size is not 0.
Result<size_t> File::read(char* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(lastSystemError());
  }
}

Result<size_t> File::readAt(uint64_t offset, char* buf, size_t size) {
  // No file reaches past what off_t can hold, so this reads as the end of the file; the cast below
  // would otherwise turn negative.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return size_t{0};
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle_), buf, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(lastSystemError());
  }
}

// Loops because the system may take only a part: if 4 of 10 bytes are written, the next round
// offers the other 6. After an error some of the data may already be in the file.
Status File::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(lastSystemError());
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  noteFileEvent({.what = fileEvent::kind::written, .handle = handle_});
  return {};
}

// Leaves the file's own position alone, and unlike write notes no event.
Status File::writeAt(uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(lastSystemError());
    }
    data.remove_prefix(static_cast<size_t>(n));
    // Moves along with data, so that the rest lands directly behind what was just written.
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// Copies from offset here to the same offset in to. The count returned may be below size, and the
// caller has to go on from there.
Result<size_t> File::copyTo(File& to, uint64_t offset, size_t size) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return size_t{0};
  for (;;) {
    // Passing both offsets by pointer keeps the two files' own positions unmoved. They are set
    // anew in each round because the call updates them.
    off_t from = static_cast<off_t>(offset), at = static_cast<off_t>(offset);
    const ssize_t n = ::copy_file_range(static_cast<int>(handle_), &from, static_cast<int>(to.handle_), &at, size, 0);
    if (n > 0) {
      noteFileEvent({.what = fileEvent::kind::written, .handle = to.handle_});
      return static_cast<size_t>(n);
    }
    // 0 is the end of the file, or a file system that reports its files
    // empty (as /proc does): a read tells which.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // No such call, or none between these two files (file systems, kinds of
    // file): the bytes go through the process.
    if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) break;
    return fail(lastSystemError());
  }
  return copyThroughBuffer(to, offset, size);
}

Status File::flush() {
  while (::fsync(static_cast<int>(handle_)) != 0) {
    if (errno != EINTR) return fail(lastSystemError());
  }
  // Noted only after fsync has succeeded, so the event stands for a completed flush.
  noteFileEvent({.what = fileEvent::kind::flushed, .handle = handle_});
  return {};
}

// Asks the kernel to begin writing the range out without waiting for it. This gives no durability,
// which still takes flush.
void File::startWriteBack(uint64_t offset, uint64_t size) {
#ifdef __linux__
  // Failures are of no account: the flush still writes everything.
  (void)::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)size;
#endif
}

Result<File> openFile(const std::string& path, OpenMode mode, unsigned permissions) {
  // Keeps the descriptor from being inherited by programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::createTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // With O_APPEND the system moves to the end of the file before each write, in one step with
    // it.
    case OpenMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    // O_EXCL makes the check and the creation one step: if the name exists already, even as a
    // dangling link, the open fails with EEXIST.
    case OpenMode::createNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  // permissions matter only when the file is created, and the process's umask is taken off them.
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd < 0) return fail(lastSystemError());
  noteFileEvent({.what = fileEvent::kind::opened, .handle = fd, .path = path, .writable = mode != OpenMode::read});
  return File(fd);
}

namespace {
FileStatus statusOf(const struct stat& st) {
  const Instant modified{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  return FileStatus{S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size), modified};
}
}  // namespace

Result<FileStatus> fileStatus(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(lastSystemError());
  return statusOf(st);
}

Result<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(lastSystemError());
  // Device and inode tell which file it is; size and times tell whether it has changed. The change
  // time is included because a program can set the modification time back but not this one.
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)},
                      {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<uint32_t>(st.st_ctim.tv_nsec)}};
}

treeStatus::~treeStatus() {
  if (dir_ >= 0) ::close(static_cast<int>(dir_));
}

// Looks up a path below root_ and keeps its folder open, so that a run of names from the same
// folder costs one folder walk. The object changes with each call, so threads must not share it
// without a lock.
Result<FileStatus> treeStatus::status(std::string_view relative) {
  const size_t slash = relative.rfind('/');
  // "a/b/c.txt" splits into the folder "a/b" and the name "c.txt"; a path without a slash lies in
  // the root itself.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // A negative dir_ also covers an open that failed last time, which is therefore tried again even
  // for the same folder.
  if (dir_ < 0 || folder != folder_) {
    if (dir_ >= 0) ::close(static_cast<int>(dir_));
    folder_.assign(folder);
    joined_ = folder.empty() ? root_ : path::join(root_, folder);
    // O_PATH: only a place to look up names from, whatever the folder's
    // read rights; like the walk of a whole path it follows links.
    dir_ = ::open(joined_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  struct stat st {};
  // A name in an open folder; anything else (no such folder, an empty name)
  // is looked up whole, for exactly the answer fileStatus gives.
  if (dir_ >= 0 && !name.empty() && name.size() < PATH_MAX) {
    // The view need not end in a zero byte, so the name is copied; the size check above leaves
    // room for the terminator.
    char cname[PATH_MAX];
    name.copy(cname, name.size());
    cname[name.size()] = '\0';
    if (::fstatat(static_cast<int>(dir_), cname, &st, 0) == 0) return statusOf(st);
    return fail(lastSystemError());
  }
  joined_ = path::join(root_, relative);
  if (::stat(joined_.c_str(), &st) != 0) return fail(lastSystemError());
  return statusOf(st);
}

int32_t localUtcOffsetMinutes(Instant at) {
  // The offset is the one in force at that instant, daylight saving included: 19800 seconds east
  // of UTC gives 330. A time that cannot be converted counts as UTC.
  const time_t seconds = static_cast<time_t>(at.seconds);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  // Historic local mean times have offsets with seconds; RFC 3339 text holds
  // whole minutes only, and the time written must name the same instant.
  return static_cast<int32_t>(local.tm_gmtoff / 60);
}

Status makeDirectories(const std::string& path, unsigned permissions) {
  if (path.empty()) return fail(systemError(ENOENT));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Status{} : fail(systemError(ENOTDIR));
  }
  // mkdir makes only the last folder of a path, so the parents come first. The recursion ends at
  // an ancestor that exists, or when the parent is "." or the path itself.
  const std::string parent = path::directoryOf(path);
  if (parent != path && parent != ".") {
    if (auto made = makeDirectories(parent, permissions); !made) return made;
  }
  // EEXIST is accepted because another process may have made the folder since the stat above.
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
    return fail(lastSystemError());
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(lastSystemError());
  return {};
}

Status removeEmptyDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return fail(lastSystemError());
  return {};
}

Status renameFile(const std::string& from, const std::string& to) {
  // Replaces an existing file at to in one step; between two file systems it fails with EXDEV.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(lastSystemError());
  noteFileEvent({.what = fileEvent::kind::renamed, .path = from, .to = to});
  return {};
}

// Names come in the file system's own order, not sorted.
Result<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fail(lastSystemError());
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it has
  // to be zero beforehand.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved at once, since closedir may overwrite errno.
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) return fail(systemError(readError));
  return names;
}

Result<std::string> temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes are dropped below, but a lone "/" stays.
  std::string d = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

Result<std::string> userCacheDirectory() {
  // A relative XDG_CACHE_HOME is ignored, since it would depend on the current folder; HOME is
  // then used.
  if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir != nullptr && dir[0] == '/') return std::string(dir);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("no home folder (HOME is not set) for the user's cache");
  return path::join(home, ".cache");
}

Result<std::string> executablePath() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(lastSystemError());
  // readlink cuts a long target short without an error and adds no terminator, so a completely
  // filled buffer is treated as too long.
  if (static_cast<size_t>(n) >= buf.size()) return fail(systemError(ENAMETOOLONG));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace qvn::platform
