// Manifest paths as the install folder's file system sees them: one normal
// form for every way of writing a path, and the identity under which two
// paths name the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn {

// The normal form of a path as written in the manifest: "/" between its
// segments ("\" counts as a separator too: the files are Windows files
// wherever they are checked), no empty and no "." segments. Empty when the
// path must not be an entry: it holds a zero byte or another control
// character, is absolute, climbs out through "..", names a Windows device
// (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any extension), has a segment
// ending in a dot or a blank (Windows drops those, so it would be another
// file's alias), or, on Windows, holds a colon (a drive or a data stream).
std::optional<std::string> normalManifestPath(std::string_view written);

// The key under which the file system tells files apart: the normal form,
// and on Windows its text::windowsNameKey (names that differ only in case,
// "Äpfel" and "äpfel" too, name one file there).
std::string fileIdentity(std::string_view normalPath);

// Whether two normal paths name the same file. Asked of every entry of a
// check: where the identity is the path itself, nothing is copied.
inline bool sameFile(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return fileIdentity(a) == fileIdentity(b);
#else
  return a == b;
#endif
}

// Whether a normal path names one of the player's own files, which the patch
// run never hashes, downloads or replaces, and passes over when a manifest
// lists them: data/optionconfig.cfg, data/launcher_auth.json and
// data/remember_token.dat. Compared as the file system compares names, so
// that no other way of writing one (another case on Windows) slips past.
bool isProtectedFile(std::string_view normalPath);

}  // namespace qvn
