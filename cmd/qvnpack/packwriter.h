// Writing packs (qvnpack create): a standard zip image of the files, then the
// pack made of it by changing the three record signatures where the records
// are and, for a scrambled pack, combining each entry's data with the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn::packtool {

struct packInput {
  std::string name;     // the entry's name, "/"-separated
  std::string content;  // the file's bytes
  uint16_t dosTime = 0;
  uint16_t dosDate = (1 << 5) | 1;  // 1980-01-01
};

// The zip image of files (deflate where it makes an entry smaller, else
// stored), and in pack the same archive as a plain pack, or with a
// non-empty key a scrambled one. Fails when the archive would need Zip64,
// when a file is larger than the launcher reads, or when the launcher's
// conversion would not give the zip image back (a header field
// that happens to hold a pack signature).
struct packOutput {
  std::string zip;
  std::string pack;
};
[[nodiscard]] Result<packOutput> buildPack(const std::vector<packInput>& files, std::string_view key);

// The local date and time of a file's modification in MS-DOS form (2-second
// steps, 1980 to 2107; earlier times become 1980-01-01 00:00).
void dosDateTime(int64_t localSeconds, uint16_t& dosDate, uint16_t& dosTime);

}  // namespace qvn::packtool
