// Archives for the pack tests, made by qvnpack's writer (whose output the
// cross-check script holds to Python's zipfile and unzip) or patched by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packwriter.h"

namespace qvn::test {

// A deterministic mix of files: text, incompressible bytes, an empty file,
// and data holding every pack signature of both variants.
std::vector<packtool::packInput> sampleFiles();

// The zip image and the pack of files (scrambled with a non-empty key).
packtool::packOutput buildArchive(const std::vector<packtool::packInput>& files, const std::string& key = "");

// Bytes that hold every signature of plain and scrambled packs.
std::string allSignatures();

// Little-endian fields of an archive, patched in place.
void put16(std::string& bytes, size_t at, uint16_t value);
void put32(std::string& bytes, size_t at, uint32_t value);
uint32_t get32(const std::string& bytes, size_t at);

// Offsets of an archive of the writer's layout (no extra fields, no comments).
size_t endRecordOffset(const std::string& zip);
size_t centralHeaderOffset(const std::string& zip, size_t index);

}  // namespace qvn::test
