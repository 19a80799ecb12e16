// A stand-in for the game client: reports the folder it runs in and the entry
// token it finds there, so the tests (and the end-to-end runs) see what the
// launcher started and what it handed over. The report goes to the file named
// by QVN_TEST_CLIENT_REPORT, else to client_report.txt in the working folder:
// the working folder on one line, then the bytes of data/entry_token.dat
// (nothing when there is none).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string entryToken() {
  std::ifstream f(fs::path("data") / "entry_token.dat", std::ios::binary);
  std::ostringstream bytes;
  bytes << f.rdbuf();
  return bytes.str();
}

}  // namespace

int main() {
  const char* named = std::getenv("QVN_TEST_CLIENT_REPORT");
  const fs::path report = named != nullptr ? fs::u8path(named) : fs::path("client_report.txt");
  const fs::path partial = fs::path(report) += ".part";
  {
    std::ofstream f(partial, std::ios::binary);
    f << utf8(fs::current_path()) << '\n' << entryToken();
    if (!f.flush()) return 1;
  }
  // Whole or not at all for whoever waits for it.
  std::error_code ec;
  fs::rename(partial, report, ec);
  return ec ? 1 : 0;
}
