// The real qvn-devlogin program: started with --port 0, it prints where it
// listens, answers there, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "loginpeer.h"
#include "modernqvn/protocol/decoder.h"

extern char** environ;

namespace qvn::test {
namespace {

// The program with its standard output on a pipe.
class runningProgram {
 public:
  explicit runningProgram(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~runningProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // The first line it prints; empty when none comes within a few seconds.
  std::string firstLine() {
    std::string line;
    char c = 0;
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  int terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

TEST(DevloginProgram, PrintsThePortItPickedAndAnswersThere) {
  protocol::InstallCommandTable();
  runningProgram program({QVN_DEVLOGIN_PROGRAM, "--port", "0", "--data", QVN_DEVLOGIN_DEMO});
  const std::string line = program.firstLine();
  const std::string prefix = "listening 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  ASSERT_GT(port, 0);

  loginPeer peer(static_cast<uint16_t>(port));
  peer.logIn("demo", "demo1234");
  peer.request(0x05);
  EXPECT_EQ(peer.reply().Data.at(0), 2);
  EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
}  // namespace qvn::test
