// The dev update server the HTTP tests talk to: in this process natively; on
// Windows the native program, started around the test run by
// with_devupdate.sh, which passes its address and folder in QVN_DEVUPDATE_URL
// QVN_DEVUPDATE_TLS_URL and QVN_DEVUPDATE_ROOT. Either way it runs with the
// faults of devupdate_faults.args and serves the files written by the first
// use, over HTTP and, with a self-signed certificate, over HTTPS.
#pragma once

#include <string>

namespace qvn::test {

// The content of each served file the tests read.
inline const std::string kSmall = "hello, patcher\n";
std::string bigContent();  // a few megabytes, no two chunks alike
// slow.bin, served at 1,000 bytes a second in pieces of 100: 2.5 seconds.
inline std::string slowContent() { return bigContent().substr(0, 2500); }
// trickle.bin (one byte every 0.2 seconds) and silent.bin (half, then
// nothing) hold bigContent().

// "http://127.0.0.1:PORT/downloads/client/" + path
std::string fileUrl(const std::string& path);
// The same over HTTPS: "https://127.0.0.1:PORT/downloads/client/" + path
std::string tlsFileUrl(const std::string& path);
// Requests the server has had for a path below "/downloads/client/".
int requestCount(const std::string& path);
// Waits until the server has had at least count requests for path; false
// after a safety limit that only a broken test reaches.
bool waitForRequests(const std::string& path, int count);

// "http://127.0.0.1:PORT/" + path, where PORT is taken for the whole run by
// a socket that never listens: every connection there is refused.
std::string refusingUrl(const std::string& path);

}  // namespace qvn::test
