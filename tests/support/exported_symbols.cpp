/*
 * Lists the dynamic symbols a shared library defines by running nm, demangles them, and classifies
 * names that should not count as the library's own. Those are sanitizer coverage bounds, type
 * information of function types, and standard library instantiations. The predicates take both the
 * mangled and the readable form.
 */
#include "support/exported_symbols.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "support/child_process.h"

namespace tvr::test {

std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::vector<std::string> names;
  // Only nm's standard output is used; its errors and exit status are ignored, so a failed run
  // yields an empty list.
  std::istringstream lines(RunProgram({"nm", "-D", "--defined-only", library}).output);
  for (std::string text; std::getline(lines, text);) {
    // A line without a blank gives npos, and npos + 1 wraps to 0, so the whole line is taken.
    const auto last = text.find_last_of(' ');
    std::string name = text.substr(last + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::string Demangle(const std::string& symbol) {
  int status = 0;
  // The result is malloc-allocated, hence std::free; a nonzero status, as for a plain C name,
  // returns the symbol unchanged.
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : symbol;
}

bool IsSanitizerArtifact(const std::string& symbol, const std::string& readable) {
  const bool coverage = symbol.starts_with("__start___sancov") || symbol.starts_with("__stop___sancov");
  // Only a function type's readable name ends with ")", as in "typeinfo for void (int)".
  const bool functionType = (readable.starts_with("typeinfo for ") || readable.starts_with("typeinfo name for ")) &&
                            readable.ends_with(")");
  return coverage || functionType;
}

bool IsStandardLibraryCopy(const std::string& symbol, const std::string& readable) {
  // Itanium prefixes: names nested in std, const members in std, names directly in std, and
  // statics local to std functions.
  return symbol.starts_with("_ZNSt") || symbol.starts_with("_ZNKSt") || symbol.starts_with("_ZSt") ||
         symbol.starts_with("_ZZNSt") || readable.starts_with("typeinfo for std::") ||
         readable.starts_with("typeinfo name for std::") || readable.starts_with("vtable for std::");
}

}  // namespace tvr::test
