// qvnctl's commands. Each takes the arguments after its name and returns the
// process exit code: 0, 1 for a failure, 2 for a command line it cannot use;
// each prints its help on out for --help.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace qvn::ctl {

// Makes an unexpected fault (a hardware fault on any thread, an exception
// nothing catches) end the process with status 1, a message on standard
// error and a crash log entry (logs/launcher_crash.log beside the program).
void armQvnctlFailureGuard();

// qvnctl's whole command line, args[0] the program: --help, --version, or a
// command with its arguments. Returns the exit status.
int runQvnctl(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// qvnctl config DATA_DIR [--save]
int configCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl manifest DIR: the manifest of every regular file under DIR.
int manifestCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl publish GAME_DIR OUT_DIR --release N [--sign KEY.pem] [--mirror URL]...
int publishCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl keygen KEY.pem [--encrypt | --passphrase-file FILE]
int keygenCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl verify OUT_DIR [--public-key PUB.pem]... [--url URL]... [--deep]
int verifyCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl preview --out FRAME.png [options]
int previewCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl ping HOST PORT
int pingCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl login HOST PORT USER [--token]; the password or token is the first line of in.
int loginCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// qvnctl patch INSTALL_DIR [--url URL]
int patchCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvn::ctl
