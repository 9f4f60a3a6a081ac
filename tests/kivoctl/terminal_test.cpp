// The progress bar of long transfers: drawn when standard error is a terminal, and only then (the pipe
// case is in memory_test.cpp).
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "kivoctl/kivoctl_fixture.h"

namespace tvr::test {
namespace {

// Runs the program with its three standard streams on a new pseudo-terminal; answers all it wrote.
std::string RunOnTerminal(std::vector<std::string> args, const Variables& variables, int* exitStatus) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Everything the child needs is made before the fork: the test process has threads (the unit).
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string output;
  if (pid < 0) return output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST_F(KivoctlTest, LongTransfersShowAProgressBarOnATerminal) {
  const Variables variables{{"TAVRIN_DEVICES_INI", (dir / "TavrinDevices.ini").string()}};
  int exitStatus = -1;
  const std::string dump =
      RunOnTerminal({TVR_KIVOCTL, "dump", Dev(), "0", "0", "65536", "-o", (dir / "m.bin").string()}, variables, &exitStatus);
  EXPECT_EQ(exitStatus, 0) << dump;
  EXPECT_NE(dump.find("dump ["), std::string::npos) << dump;
  EXPECT_NE(dump.find("100% 65536/65536 bytes"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\r\033[K"), std::string::npos) << "the bar's line is cleared at the end";

  const std::string load =
      RunOnTerminal({TVR_KIVOCTL, "load", Dev(), "1", "0", (dir / "m.bin").string()}, variables, &exitStatus);
  EXPECT_EQ(exitStatus, 0) << load;
  EXPECT_NE(load.find("load ["), std::string::npos) << load;

  // A short transfer ends before a bar would tell anything.
  const std::string small = RunOnTerminal({TVR_KIVOCTL, "dump", Dev(), "0", "0", "64"}, variables, &exitStatus);
  EXPECT_EQ(small.find("dump ["), std::string::npos) << small;
}

}  // namespace
}  // namespace tvr::test
