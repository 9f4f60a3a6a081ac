#pragma once
// Failures of an operation (exit status 1) and of usage (exit status 2), with the library's texts.
#include <stdexcept>
#include <string>

namespace kivoctl {

// The library's message of a status code; board codes and library codes alike.
std::string StatusText(int status);

// An operation failed with a status of the library or the board API. `what` says what was tried.
class OperationFailure : public std::runtime_error {
 public:
  OperationFailure(int status, const std::string& what)
      : std::runtime_error(what + ": " + StatusText(status)), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// A failure that has no status code (a file that cannot be read, an address that does not resolve).
class PlainFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arguments that parse but make no sense together (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kivoctl
