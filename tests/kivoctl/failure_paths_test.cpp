// The program at its edges: every failure's JSON document in one shape, registries it cannot use,
// output that cannot be delivered, and Ctrl-C or SIGTERM mid-command.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "kivoctl_fixture.h"
#include "support/build_paths.h"

namespace tvr::test {
namespace {

// The one shape: {"error": {"message": text, "status": int or null, "text": text or null}}, the text
// being there exactly when the status is.
void ExpectErrorShape(const nlohmann::json& document, const std::string& shown) {
  ASSERT_TRUE(document.is_object() && document.contains("error")) << shown << ": " << document;
  const nlohmann::json& error = document["error"];
  ASSERT_TRUE(error.is_object()) << shown << ": " << document;
  EXPECT_EQ(error.size(), 3u) << shown << ": " << error;
  EXPECT_TRUE(error["message"].is_string()) << shown << ": " << error;
  EXPECT_TRUE(error["status"].is_null() || error["status"].is_number_integer()) << shown << ": " << error;
  EXPECT_EQ(error["text"].is_string(), error["status"].is_number_integer()) << shown << ": " << error;
}

struct ErrorCase {
  std::vector<std::string> args;  // {DEV} and {UDP} stand for the listed unit
  int exitStatus;
  std::optional<int> status;
  std::string says;  // part of the message
};

TEST_F(KivoctlTest, EveryFailureGivesOneJsonShape) {
  std::ofstream(dir / "empty.bin").close();
  const ErrorCase cases[] = {
      {{"--json", "bogus"}, 2, std::nullopt, "unknown subcommand 'bogus'"},
      {{"--json", "net", "25", "--set", "10.0.0.9"}, 2, std::nullopt, "--set"},
      {{"peek", "25", "9", "0", "--json"}, 2, std::nullopt, "MOD"},
      {{"--json", "peek", "udp://0.0.0.0", "4", "0"}, 2, std::nullopt, "unspecified address"},
      {{"--json", "peek", "99", "4", "0"}, 1, eDeviceNotListedAsKivo, "device 99"},
      {{"--json", "probe", "udp://127.0.0.1:1"}, 1, eNetKivoDeviceNotFound, "cannot connect"},
      {{"--json", "irq", "{DEV}", "2", "--timeout", "20"}, 1, ekerneltimeout, "within 20 ms"},
      {{"--json", "load", "{DEV}", "1", "0", "empty.bin"}, 1, std::nullopt, "empty"},
      {{"--json", "load", "{DEV}", "1", "0", "missing.bin"}, 1, std::nullopt, "missing.bin"},
      {{"--json", "watch", "udp://127.0.0.1:1", "4", "0"}, 1, eNetKivoDeviceNotFound, "cannot connect"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "{DEV}" ? Dev() : a);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    const ProgramResult result = Kivoctl(args);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << shown << result.Describe();
    // One document, on one line for watch, whose lines are each a document.
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(result.output);
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << shown << "not one JSON document: " << e.what() << "\n" << result.Describe();
      continue;
    }
    ExpectErrorShape(document, shown);
    if (c.status) {
      EXPECT_EQ(document["error"]["status"], *c.status) << shown;
    } else {
      EXPECT_TRUE(document["error"]["status"].is_null()) << shown;
    }
    EXPECT_NE(document["error"]["message"].get<std::string>().find(c.says), std::string::npos) << shown << document;
    if (args[1] == "watch") {
      EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
  }
}

// The library takes a registry it cannot read or parse as one that lists nothing; the program says why.
TEST_F(KivoctlTest, RegistriesThatCannotBeUsedSayWhy) {
  const std::string listed = ListedUnit();
  WriteRegistry(std::string("[DEV7]\nIsRemote=0\n") + '\0' + listed);
  const ProgramResult nul = Kivoctl({"peek", Dev(), "4", "0"});
  EXPECT_EQ(nul.exitStatus, 1) << nul.Describe();
  EXPECT_NE(nul.errors.find("is malformed: a NUL byte at offset 18"), std::string::npos) << nul.errors;
  const ProgramResult nulList = Kivoctl({"list"});
  EXPECT_EQ(nulList.exitStatus, 1) << nulList.Describe();
  EXPECT_NE(nulList.errors.find("malformed"), std::string::npos) << nulList.errors;

  // Saved with a UTF-8 byte-order mark: the first section is still there.
  WriteRegistry("\xEF\xBB\xBF" + listed);
  const nlohmann::json bom = KivoctlJson({"list"});
  ASSERT_EQ(bom["devices"].size(), 1u) << bom;
  EXPECT_EQ(bom["devices"][0]["device"], 25);
  EXPECT_EQ(KivoctlJson({"peek", Dev(), "4", "0"})["values"], nlohmann::json({0x4E01}));

  // Unreadable: a regular file whose reads fail, whoever runs the test (root reads any mode).
  const ProgramResult unreadable =
      RunProgram({build::kKivoctl, "peek", Dev(), "4", "0"}, {{"TAVRIN_DEVICES_INI", "/proc/self/mem"}}, dir.path());
  EXPECT_EQ(unreadable.exitStatus, 1) << unreadable.Describe();
  EXPECT_NE(unreadable.errors.find("cannot read the registry /proc/self/mem: "), std::string::npos) << unreadable.errors;
  if (geteuid() != 0) {
    WriteRegistry(listed);
    std::filesystem::permissions(registry.path(), std::filesystem::perms::none);
    const ProgramResult denied = Kivoctl({"list"});
    EXPECT_EQ(denied.exitStatus, 1) << denied.Describe();
    EXPECT_NE(denied.errors.find("Permission denied"), std::string::npos) << denied.errors;
  }
}

struct OutputCase {
  std::vector<std::string> args;
  const char* redirect;  // the shell's redirection of standard output
  int exitStatus;
};

TEST_F(KivoctlTest, OutputThatCannotBeDeliveredFailsTheProgram) {
  const OutputCase cases[] = {
      {{"list"}, ">/dev/full", 1},
      {{"dump", "{DEV}", "1", "0", "4096"}, ">/dev/full", 1},
      {{"--json", "dump", "{DEV}", "1", "0", "4096"}, ">/dev/full", 1},
      {{"peek", "{DEV}", "4", "0"}, ">/dev/full", 1},  // a few bytes: they fail only at the close
      {{"peek", "{DEV}", "4", "0"}, ">&-", 1},
      {{"--json", "probe", "{DEV}"}, ">&-", 1},
      {{"poke", "{DEV}", "1", "0", "5"}, ">&-", 1},
      {{"peek", "{DEV}", "9", "0"}, ">/dev/full", 2},  // bad usage stays bad usage
  };
  for (const OutputCase& c : cases) {
    std::vector<std::string> args{"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, build::kKivoctl};
    for (const std::string& a : c.args) args.push_back(a == "{DEV}" ? Dev() : a);
    const ProgramResult result =
        RunProgram(args, registry.Environment(), dir.path());
    const std::string shown = c.args[0] + " " + c.redirect;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << shown << ": " << result.Describe();
    if (c.exitStatus == 1) {
      EXPECT_NE(result.errors.find("cannot write the output"), std::string::npos) << shown << result.errors;
    }
  }
}

struct SignalCase {
  std::vector<std::string> args;  // {UDP} stands for the unit's address: a private registry is made
  int signal;
  bool endsBySignal;  // or exits 0 (watch ends on either signal)
};

// kivoctl with TMPDIR in a folder of the test's own, so that what the program leaves there is seen; its
// environment is these two variables alone, its output discarded.
ChildProcess::Options InTmpDir(const std::filesystem::path& tmp) {
  ChildProcess::Options options;
  options.variables = {{"TMPDIR", tmp.string()}, {"TAVRIN_DEVICES_INI", (tmp / "none.ini").string()}};
  options.inheritEnvironment = false;
  options.streams = ChildProcess::Streams::kDiscarded;
  return options;
}

TEST_F(KivoctlTest, SignalsMidCommandLeaveNoFileBehind) {
  const SignalCase cases[] = {
      {{"irq", "{UDP}", "2"}, SIGINT, true},
      {{"irq", "{UDP}", "2"}, SIGTERM, true},
      {{"--json", "watch", "{UDP}", "4", "0", "--interval", "20"}, SIGINT, false},
      {{"watch", "{UDP}", "4", "0", "--interval", "20"}, SIGTERM, false},
  };
  for (const SignalCase& c : cases) {
    const std::filesystem::path tmp = dir / ("tmp" + std::to_string(&c - cases));
    std::filesystem::create_directory(tmp);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "{UDP}" ? Udp() : a);
    const std::string shown = args[0] + " " + args[1] + " signal " + std::to_string(c.signal);
    const auto spoken = server->Traffic().dataPortDatagrams;
    args.insert(args.begin(), build::kKivoctl);
    ChildProcess kivoctl(args, InTmpDir(tmp));
    ASSERT_TRUE(kivoctl.Started()) << shown << ": " << kivoctl.StartError();
    // Mid-command: the private registry is there and the unit has been spoken to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::is_empty(tmp) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::is_empty(tmp)) << shown << ": no private registry was made";
    while (server->Traffic().dataPortDatagrams == spoken && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kivoctl.Signal(c.signal);
    const std::optional<int> waited = kivoctl.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(waited.has_value()) << shown;
    const int status = *waited;
    if (c.endsBySignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << shown << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown << ": status " << status;
    }
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) left += entry.path().string() + " ";
    EXPECT_TRUE(left.empty()) << shown << ": left behind " << left;
  }
}

}  // namespace
}  // namespace tvr::test
