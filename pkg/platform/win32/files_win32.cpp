/*
 * Wraps the Win32 file, folder and time calls in the platform's portable types. Paths go through
 * win32::widen on the way in and win32::narrow on the way out, and a failed system call becomes an
 * Error that carries its Windows code, which isNotFound can test later. openFile produces the File
 * whose handle the read, write and flush methods use until close. Opening, write, flush and rename
 * also report to noteFileEvent, once they have succeeded. File times pass through one pair of
 * FILETIME conversions, which the time zone calculation shares.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/path.h"
#include "platform/fileevents.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {
HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// FILETIME counts 100-nanosecond ticks since 1601-01-01T00:00:00Z.
constexpr int64_t kTicksPerSecond = 10000000;
// 369 years with 89 leap days are 134774 days, times 86400 seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

uint64_t ticksOf(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// The fraction counts forward from the whole second, before 1970 too: half a second before 1970
// gives seconds -1 and nanos 500000000. A zero FILETIME gives -11644473600 seconds.
Instant instantOf(const FILETIME& ft) {
  const uint64_t ticks = ticksOf(ft);
  return Instant{static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970,
                 static_cast<uint32_t>(ticks % kTicksPerSecond) * 100};
}

// Needs a time not before 1601: an earlier one makes the sum negative, and the unsigned cast wraps
// it to a huge tick count. Nanoseconds below a full tick of 100 are dropped.
FILETIME fileTimeOf(Instant at) {
  const uint64_t ticks = static_cast<uint64_t>(at.seconds + kSecondsFrom1601To1970) * kTicksPerSecond + at.nanos / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
}  // namespace

// Asks for the English text first, then for whichever language the system has, and falls back to
// the bare number, so the Error never has an empty text.
Error systemError(int code) {
  wchar_t* buf = nullptr;
  // No insert arguments are passed, so placeholders such as %1 must stay as they are. The system
  // allocates the buffer, which is why it is released with LocalFree.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) {
    n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string text;
  if (n != 0 && buf != nullptr) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n')) --n;
    text = win32::narrow(std::wstring_view(buf, n));
  }
  if (buf != nullptr) LocalFree(buf);
  // Unsigned, so that a code with its top bit set does not print as negative: -1 shows as
  // 4294967295.
  if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned>(code));
  return Error(std::move(text), code);
}

// Call it straight after the failing call. Where a handle must be closed first, the code is saved
// and given to systemError instead, as in fileIdentity and listDirectory.
Error lastSystemError() { return systemError(static_cast<int>(GetLastError())); }

// Windows tells a missing last component (FILE_NOT_FOUND) from a missing folder on the way to it
// (PATH_NOT_FOUND); both count here.
bool isNotFound(const Error& e) {
  return e.systemCode() == ERROR_FILE_NOT_FOUND || e.systemCode() == ERROR_PATH_NOT_FOUND;
}

Error notFoundError() { return systemError(ERROR_FILE_NOT_FOUND); }

// The handle is marked closed afterwards, so a second call does nothing and cannot close a handle
// value the system has since given to something else.
void File::close() {
  if (handle_ != kClosed) CloseHandle(asHandle(handle_));
  handle_ = kClosed;
}

// One call reads at most 1 GiB, because ReadFile counts in a DWORD: a request for 3 GiB returns 1
// GiB or less, and the caller has to ask again. Zero for a nonzero size means the end.
Result<size_t> File::read(char* buf, size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(asHandle(handle_), buf, want, &got, nullptr)) {
    // The writing end of a pipe was closed, which is how a pipe reports its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return fail(lastSystemError());
  }
  return static_cast<size_t>(got);
}

// The OVERLAPPED only carries the offset: openFile makes synchronous handles, so the call returns
// when the read is done. Windows still moves the file pointer, so a later read continues after
// this range, unlike after POSIX pread.
Result<size_t> File::readAt(uint64_t offset, char* buf, size_t size) {
  OVERLAPPED at{};
  // The offset is split in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(asHandle(handle_), buf, want, &got, &at)) {
    // With an OVERLAPPED, reading at or past the end is an error, not a success with zero bytes as
    // in read.
    if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
    return fail(lastSystemError());
  }
  return static_cast<size_t>(got);
}

// Loops until all bytes are taken, in chunks of at most 1 GiB. On a failure the chunks already
// written stay in the file, and no event is noted.
Status File::write(std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD put = 0;
    if (!WriteFile(asHandle(handle_), data.data(), chunk, &put, nullptr)) return fail(lastSystemError());
    data.remove_prefix(put);
  }
  noteFileEvent({.what = fileEvent::kind::written, .handle = handle_});
  return {};
}

Status File::writeAt(uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    // Built anew for each chunk, since the offset moves on by what the last one wrote.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD put = 0;
    if (!WriteFile(asHandle(handle_), data.data(), chunk, &put, &at)) return fail(lastSystemError());
    data.remove_prefix(put);
    offset += put;
  }
  return {};
}

// Windows copies whole files only (CopyFile2), by name: a range of an open
// file goes through the process.
Result<size_t> File::copyTo(File& to, uint64_t offset, size_t size) { return copyThroughBuffer(to, offset, size); }

// Needs a handle with write or append access; on one opened with OpenMode::read Windows refuses
// with ERROR_ACCESS_DENIED.
Status File::flush() {
  if (!FlushFileBuffers(asHandle(handle_))) return fail(lastSystemError());
  noteFileEvent({.what = fileEvent::kind::flushed, .handle = handle_});
  return {};
}

// Windows writes back on its own schedule; FlushFileBuffers waits for it all.
void File::startWriteBack(uint64_t, uint64_t) {}

namespace {

// POSIX's owner-only mode on Windows: a file created with a protected access
// list that grants the current user alone, so that it inherits nothing from
// its folder.
class ownerOnlySecurity {
 public:
  // Any step that fails leaves ok_ false, and attributes() then returns null.
  ownerOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    // The first call has no buffer and is expected to fail; it only reports the size needed. A
    // size still at 0 means there is nothing to read.
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!read) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already contains the first 4 bytes of the SID, so this is 4 bytes more
    // than needed: for a 28-byte SID, 8 + 12 + 28 = 48 where 44 would do.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // The order matters: the list must be initialised before an entry is added, and the descriptor
    // before the list is attached. The descriptor keeps a pointer into acl_, which must not be
    // resized afterwards. The protected flag keeps out the folder's inheritable entries.
    ok_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  // attributes_ points to descriptor_, and that into acl_, so a copy would point into the object
  // it was copied from.
  ownerOnlySecurity(const ownerOnlySecurity&) = delete;
  ownerOnlySecurity& operator=(const ownerOnlySecurity&) = delete;
  // Null when the access list could not be made.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> user_;  // TOKEN_USER and the SID it points into
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

}  // namespace

// Sharing deletion as well as reading and writing lets others rename or delete the file while it
// is open here.
Result<File> openFile(const std::string& path, OpenMode mode, unsigned permissions) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::read: break;
    case OpenMode::createTruncate: access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_ALWAYS; break;
    // FILE_APPEND_DATA alone: the system places every write at the current end.
    case OpenMode::append: access = FILE_APPEND_DATA | SYNCHRONIZE, disposition = OPEN_ALWAYS; break;
    // Fails when the file exists, so the check and the creation are a single step that no other
    // process can get between.
    case OpenMode::createNew: access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_NEW; break;
  }
  // A file made for its owner alone (a private key) shares nothing with
  // anyone from its first byte; the rights apply only when it is created.
  std::optional<ownerOnlySecurity> ownerOnly;
  // Only the group and other bits decide: 0600 & 077 is 0 and gets the private list, 0644 & 077 is
  // 044 and gets the folder's usual rights.
  if (mode != OpenMode::read && (permissions & 077) == 0) {
    ownerOnly.emplace();
    // Must stop here: null attributes given to CreateFileW would create the file with the default,
    // inherited rights.
    if (ownerOnly->attributes() == nullptr) return fail(Error("cannot make an access list for the user alone"));
  }
  HANDLE h = CreateFileW(win32::widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         ownerOnly ? ownerOnly->attributes() : nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(lastSystemError());
  const auto handle = reinterpret_cast<intptr_t>(h);
  noteFileEvent({.what = fileEvent::kind::opened, .handle = handle, .path = path, .writable = mode != OpenMode::read});
  return File(handle);
}

Result<std::string> userCacheDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH + 1);
  // On success n excludes the terminator; when the buffer is too small it is the size needed,
  // which is above MAX_PATH. Zero covers an unset variable.
  if (n == 0 || n > MAX_PATH) return fail("no folder for the user's local application data (LOCALAPPDATA)");
  return win32::narrow(std::wstring_view(buf, n));
}

Result<std::string> temporaryDirectory() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return fail(lastSystemError());
  std::wstring_view dir(buf, n);
  // "C:\Temp\" becomes "C:\Temp", but the three characters of "C:\" stay whole, as "C:" alone
  // means the current folder of that drive.
  if (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.remove_suffix(1);
  return win32::narrow(dir);
}

// Opens no handle and describes a symbolic link itself, whereas fileIdentity opens the path and so
// follows the link.
Result<FileStatus> fileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return fail(lastSystemError());
  }
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return FileStatus{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, size, instantOf(data.ftLastWriteTime)};
}

// Volume serial number and file index are the same for two hard links to one file. The change time
// also moves when only metadata changes, and when a program sets the last write time back.
Result<FileIdentity> fileIdentity(const std::string& path) {
  // No access asked for: the attributes can be read even of a file that is
  // open for writing elsewhere.
  HANDLE h = CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(lastSystemError());
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool read = GetFileInformationByHandle(h, &info) &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  // Saved before CloseHandle, which may overwrite it; used only if a query failed.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!read) return fail(systemError(static_cast<int>(error)));
  FILETIME changed{static_cast<DWORD>(basic.ChangeTime.LowPart), static_cast<DWORD>(basic.ChangeTime.HighPart)};
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      instantOf(info.ftLastWriteTime), instantOf(changed)};
}

treeStatus::~treeStatus() = default;

// Windows looks up a whole path in one call that no folder handle shortens.
Result<FileStatus> treeStatus::status(std::string_view relative) {
  joined_ = path::join(root_, relative);
  // Only the part that came from relative is converted: for "a/b" the last three characters become
  // "a\b", and root_ keeps its spelling. This relies on the joined path ending in relative
  // unchanged.
  std::replace(joined_.begin() + static_cast<std::ptrdiff_t>(joined_.size() - relative.size()), joined_.end(), '/', '\\');
  return fileStatus(joined_);
}

// Positive when local time is ahead of UTC: 14:00 local at 12:00 UTC gives 120. Times before 1601
// and failed conversions give 0.
int32_t localUtcOffsetMinutes(Instant at) {
  if (at.seconds < -kSecondsFrom1601To1970) return 0;
  const FILETIME utcTime = fileTimeOf(at);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&utcTime, &utc)) return 0;
  // The rules of that year, not today's: a file from before a change of the
  // daylight saving dates keeps the offset it was written under.
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return 0;
  SYSTEMTIME local{};
  // SYSTEMTIME holds whole milliseconds, so UTC is converted back from it too. Subtracting utcTime
  // itself would leave its lost fraction in the difference, and a two-hour offset short by 0.4 ms
  // would be cut to 119 minutes.
  FILETIME utcMs{}, localMs{};
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !SystemTimeToFileTime(&utc, &utcMs) ||
      !SystemTimeToFileTime(&local, &localMs)) {
    return 0;
  }
  const int64_t diff = static_cast<int64_t>(ticksOf(localMs)) - static_cast<int64_t>(ticksOf(utcMs));
  return static_cast<int32_t>(diff / (60 * kTicksPerSecond));
}

// Works upwards until it meets an existing folder, then creates the missing ones from the top down
// as the calls return. Folders already made stay when a later one fails.
Status makeDirectories(const std::string& path, unsigned permissions) {
  if (path.empty()) return fail(systemError(ERROR_PATH_NOT_FOUND));
  const DWORD attrs = GetFileAttributesW(win32::widen(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? Status{} : fail(systemError(ERROR_ALREADY_EXISTS));
  }
  const std::string parent = path::directoryOf(path);
  // A root is its own parent, and "." is the end of a relative path; without these checks the
  // recursion would not end.
  if (parent != path && parent != ".") {
    if (auto made = makeDirectories(parent, permissions); !made) return made;
  }
  // Another process may have created the folder since the check above, which is as good as
  // creating it here.
  if (!CreateDirectoryW(win32::widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(lastSystemError());
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (!DeleteFileW(win32::widen(path).c_str())) return fail(lastSystemError());
  return {};
}

// Windows refuses a folder that still has entries, so no contents are lost.
Status removeEmptyDirectory(const std::string& path) {
  if (!RemoveDirectoryW(win32::widen(path).c_str())) return fail(lastSystemError());
  return {};
}

Status renameFile(const std::string& from, const std::string& to) {
  const std::wstring source = win32::widen(from), target = win32::widen(to);
  // A target that another rename is replacing at this moment, or that a
  // reader or a virus scanner holds open for an instant, refuses the replace;
  // it is free again a few milliseconds later. About a quarter second in all.
  for (DWORD wait = 1;; wait *= 2) {
    // Copying is not allowed for, so a move to another volume fails at once instead of turning
    // into a copy.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      noteFileEvent({.what = fileEvent::kind::renamed, .path = from, .to = to});
      return {};
    }
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // Sleeps of 1, 2, 4 up to 128 ms add up to 255 ms; the ninth attempt, with wait at 256, is the
    // last. Access denied may also be a lasting refusal, which is then reported only after all the
    // waits.
    if (!busy || wait > 128) return fail(systemError(static_cast<int>(error)));
    Sleep(wait);
  }
}

// Names come in the order the file system gives them, without "." and "..".
Result<std::vector<std::string>> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileExW(win32::widen(path::join(path, "*")).c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return fail(lastSystemError());
  std::vector<std::string> names;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::narrow(name));
  } while (FindNextFileW(h, &data));
  // The loop also ends on a real error, and only this code tells the two apart. It is read before
  // FindClose can change it; after a real error the partial list is dropped.
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return fail(systemError(static_cast<int>(err)));
  return names;
}

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fail(lastSystemError());
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a whole
    // path. The buffer doubles from 260 up to 33280, the first size at which the loop gives up.
    if (n < buf.size()) {
      buf.resize(n);
      return win32::narrow(buf);
    }
    if (buf.size() >= 32768) return fail(systemError(ERROR_INSUFFICIENT_BUFFER));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qvn::platform
