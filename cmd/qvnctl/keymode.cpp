/*
 * Judges a private key file by its permission bits; on Windows the check is compiled out.
 */
#include "keymode.h"

#include <filesystem>

namespace qvn::ctl {

Status checkPrivateKeyMode([[maybe_unused]] const std::string& keyFile) {
#ifndef _WIN32
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::perms perms = fs::status(fs::path(std::u8string(keyFile.begin(), keyFile.end())), ec).permissions();
  if (ec) return fail(keyFile + ": " + ec.message());
  // One group or other bit is enough, not just read: 0600 and 0400 pass, 0640 and 0610 fail.
  if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    return fail(keyFile + ": the private key may be read by other users; run: chmod 600 " + keyFile);
#endif
  return {};
}

}  // namespace qvn::ctl
