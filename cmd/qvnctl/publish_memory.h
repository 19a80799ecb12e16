// What publish remembers of the game files it has read: each file's identity
// (volume, file number, size, write and change times) with the hash of its
// bytes, so that a file that has not changed since is not read again. A
// release started from links to the last one then costs a look at each file.
// The record is kept on the publisher's own machine, in the user's cache and
// never beside the served tree: whoever may write to a server must not be
// able to make publish sign a hash of their choosing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/zonedtime.h"
#include "platform/files.h"

namespace qvn::ctl {

struct rememberedFile {
  std::string path;  // as the manifest names it
  platform::FileIdentity identity;
  std::string hash;  // XXH64 in hex, with no private key among the bytes
};

class publishMemory {
 public:
  // The record of gameDir, unless recall is false; empty when there is none
  // or it cannot be read, as a lost cache only means reading every file again.
  publishMemory(const std::string& gameDir, bool recall);

  // The hash recorded for path when its identity is still the recorded one.
  [[nodiscard]] std::optional<std::string> hashOf(std::string_view path,
                                                  const platform::FileIdentity& identity) const;

  // Replaces the record with files. A file changed shortly before now is left
  // out: a second write within the file system's time step would not move
  // its times, and the record would vouch for bytes it never saw.
  [[nodiscard]] Status save(const std::vector<rememberedFile>& files, Instant now) const;

 private:
  std::string file_;  // empty when the user has no cache folder
  std::unordered_map<std::string, rememberedFile> files_;
};

// The tests keep their records in a folder of their own and trust a change
// at once; a publisher's records settle for two seconds.
void setPublishMemoryForTests(std::string folder, std::chrono::seconds settle);

}  // namespace qvn::ctl
