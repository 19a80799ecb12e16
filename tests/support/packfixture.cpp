#include "packfixture.h"

#include <stdexcept>

namespace qvn::test {

std::string allSignatures() {
  return std::string("E$\x01\x01" "E$\x02\x02" "E$\x03\x03" "E%\x01\x01" "E%\x02\x02" "E%\x03\x03" "PK\x03\x04", 28);
}

std::vector<packtool::packInput> sampleFiles() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the readme\n";
  std::string noise(70000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  std::string signatures;
  for (int i = 0; i < 40; ++i) signatures += allSignatures() + std::string(1, static_cast<char>(i));
  return {
      {"Music/Theme.mp3", noise},
      {"data/Readme.txt", text},
      {"empty.bin", ""},
      {"sig/stored.bin", allSignatures()},           // too short to deflate: stored with the signatures
      {"sig/deflated.bin", signatures + text},       // deflated, the signatures in its input
      {"sig/noise-and-signatures.bin", noise + allSignatures() + noise.substr(0, 999)},
  };
}

packtool::packOutput buildArchive(const std::vector<packtool::packInput>& files, const std::string& key) {
  auto built = packtool::buildPack(files, key);
  if (!built) throw std::runtime_error("buildPack: " + built.error().text());
  return std::move(*built);
}

void put16(std::string& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, size_t at, uint32_t value) {
  put16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

size_t endRecordOffset(const std::string& zip) { return zip.size() - 22; }

size_t centralHeaderOffset(const std::string& zip, size_t index) {
  size_t at = get32(zip, endRecordOffset(zip) + 16);
  for (size_t i = 0; i < index; ++i) {
    at += 46 + (static_cast<unsigned char>(zip.at(at + 28)) | static_cast<unsigned char>(zip.at(at + 29)) << 8);
  }
  return at;
}

}  // namespace qvn::test
