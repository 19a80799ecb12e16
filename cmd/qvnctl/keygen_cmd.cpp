// qvnctl keygen: the publisher's signing key pair, the private key readable by
// its owner only from the moment it exists.
#include "args.h"
#include "commands.h"
#include "platform/files.h"
#include "platform/keyfile.h"
#include "printable.h"
#include "signingkey.h"

namespace qvn::ctl {

namespace {

constexpr char kUsage[] = "usage: qvnctl keygen KEY.pem [--encrypt | --passphrase-file FILE]\n";
constexpr char kHelp[] =
    "usage: qvnctl keygen KEY.pem [--encrypt | --passphrase-file FILE]\n"
    "\n"
    "Makes the publisher's EC P-256 key pair: the private key in KEY.pem (PKCS #8,\n"
    "readable by its owner only; on Windows it takes its folder's rights) and its\n"
    "public key beside it in KEY.pub.pem.\n"
    "Neither file may exist yet. Keep the private key offline, where publish runs;\n"
    "the public key is built into the launcher (QVN_UPDATE_PUBLIC_KEY) and is not\n"
    "secret. Make a second pair as the offline backup (see docs/operators.md).\n"
    "\n"
    "  --encrypt               lock the private key with a passphrase asked twice on\n"
    "                          the terminal or console (AES-256, PBKDF2); publish\n"
    "                          asks it again\n"
    "  --passphrase-file FILE  lock it with the first line of FILE instead\n";
// The second field tells whether the option takes a value: --encrypt stands alone,
// --passphrase-file is followed by its FILE.
constexpr option kOptions[] = {{"--encrypt", false}, {"--passphrase-file", true}};

// KEY.pem's public half: KEY.pub.pem.
std::string publicKeyName(const std::string& privateName) {
  const std::string_view suffix = ".pem";
  // "k.pem" gives "k.pub.pem", and so does "k". A name that is nothing but ".pem" is not longer
  // than the suffix and becomes ".pem.pub.pem". The result always differs from the private name,
  // so the two files cannot be one.
  if (privateName.size() > suffix.size() && privateName.ends_with(suffix))
    return privateName.substr(0, privateName.size() - suffix.size()) + ".pub.pem";
  return privateName + ".pub.pem";
}

// Three outcomes: an error, an empty optional (no passphrase wanted, the key stays unencrypted) or
// the passphrase. Keeping the first two apart means that a failed prompt or an unreadable file
// stops keygen instead of leaving an unlocked key.
Result<std::optional<std::string>> chosenPassphrase(const commandLine& cl) {
  if (const std::string* file = cl.value("--passphrase-file")) {
    auto read = readPassphraseFile(*file);
    if (!read) return fail(std::move(read.error()));
    return std::optional<std::string>(std::move(*read));
  }
  if (!cl.has("--encrypt")) return std::optional<std::string>();
  auto first = platform::askPassphrase("Passphrase for the new key: ");
  if (!first) return fail(std::move(first.error()));
  // Refused before the second prompt: two empty answers would match and pass the comparison below.
  if (first->empty()) return fail("an empty passphrase locks nothing");
  auto again = platform::askPassphrase("The same passphrase again: ");
  if (!again) return fail(std::move(again.error()));
  // A slip in typing would lock the key with a passphrase nobody knows, so nothing is generated
  // until both entries agree.
  if (*again != *first) return fail("the two passphrases differ");
  return std::optional<std::string>(std::move(*first));
}

// Writes text into a file that must not exist yet, created with mode.
Status writeNewFile(const std::string& path, std::string_view text, unsigned mode) {
  // createNew fails if the name is taken, even by a file that appeared after the caller looked,
  // and the mode is given at creation, so the file never exists with wider rights.
  auto file = platform::openFile(path, platform::OpenMode::createNew, mode);
  if (!file) return fail(wrap(path, std::move(file.error())));
  if (auto written = file->write(text); !written) return fail(wrap(path, std::move(written.error())));
  // The flush is checked like the write, so that keygen does not announce a key whose bytes could
  // not be written out.
  if (auto flushed = file->flush(); !flushed) return fail(wrap(path, std::move(flushed.error())));
  return {};
}

}  // namespace

// Works from the cheapest check to the first lasting effect: command line, free names, passphrase,
// key pair in memory, then the two files. A failure before the first writeNewFile leaves nothing
// on disk.
int keygenCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (!cl) return usageError(err, "keygen", cl.error().text(), kUsage);
  if (cl->help) {
    out << kHelp;
    return 0;
  }
  if (cl->operands.size() != 1 || cl->operands[0].empty())
    return usageError(err, "keygen", "one private key file wanted", kUsage);
  // chosenPassphrase looks at the file first and would silently ignore --encrypt, so the pair is
  // refused here.
  if (cl->has("--encrypt") && cl->value("--passphrase-file") != nullptr)
    return usageError(err, "keygen", "--encrypt or --passphrase-file, not both", kUsage);
  // Prints the problem and yields status 1, so that a check can end the command with "return
  // failed(...)".
  const auto failed = [&](std::string_view what) {
    err << "qvnctl keygen: " << tool::printable(what, true) << '\n';
    return 1;
  };
  const std::string& privateName = cl->operands[0];
  const std::string publicName = publicKeyName(privateName);
  // Checked before a passphrase is asked; the exclusive creation below is
  // what keeps a key that appears meanwhile.
  for (const std::string& name : {privateName, publicName}) {
    // Only a status that could be read counts as an existing file. Any other answer passes here
    // and is left to the exclusive creation.
    if (platform::fileStatus(name)) return failed(name + ": already exists; a key is never overwritten");
  }
  auto passphrase = chosenPassphrase(*cl);
  if (!passphrase) return failed(passphrase.error().text());
  // The optional itself is handed on: empty asks for an unencrypted private key.
  auto pair = platform::generateP256KeyPem(*passphrase);
  if (!pair) return failed(pair.error().text());
  if (auto written = writeNewFile(privateName, pair->privateKey, 0600); !written) return failed(written.error().text());
  // This also fails when the public name was taken since the check above. Removing the private key
  // then frees its name, or the next run would stop at "already exists".
  if (auto written = writeNewFile(publicName, pair->publicKey, 0644); !written) {
    (void)platform::removeFile(privateName);  // no private key without its public half
    return failed(written.error().text());
  }
  // *passphrase is the optional here, so this tests whether one was given; its text is never
  // printed.
  out << "private key: " << tool::printable(privateName) << (*passphrase ? " (encrypted)" : "")
      << "\n  keep it offline, on the machine that publishes, and a copy in a safe place;\n"
         "  sign with: qvnctl publish GAME_DIR OUT_DIR --release N --sign "
      << tool::printable(privateName)
      << "\npublic key:  " << tool::printable(publicName)
      << "\n  not secret; build it into the launcher beside a backup key's:\n"
         "  cmake --preset windows -DQVN_UPDATE_PUBLIC_KEY='"
      << tool::printable(publicName) << ";BACKUP.pub.pem'\n";
  return 0;
}

}  // namespace qvn::ctl
