/*
 * Prepares before a fork everything the child needs, so that Exec only calls chdir and execve, and
 * exits with 127 if either fails.
 */
#include "child_launch.h"

#include <unistd.h>

#include <cstring>
#include <map>

extern char** environ;

namespace tvr::test {

ChildLaunch::ChildLaunch(const std::filesystem::path& program, const std::filesystem::path& directory,
                         const Variables& variables)
    : path_(program.string()), directory_(directory.string()) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr) merged[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  // Given variables override inherited ones of the same name.
  for (const auto& [name, value] : variables) merged[name] = value;
  for (const auto& [name, value] : merged) texts_.push_back(name + "=" + value);
  // Pointers are taken only once texts_ is complete, because a further push_back could move the
  // strings.
  for (std::string& text : texts_) envp_.push_back(text.data());
  envp_.push_back(nullptr);
  argv_[0] = path_.data();
}

void ChildLaunch::Exec() {
  if (chdir(directory_.c_str()) == 0) execve(path_.c_str(), argv_, envp_.data());
  _exit(127);
}

}  // namespace tvr::test
