#pragma once
// The names a shared library exports, as its dynamic symbol table lists them, and how to read them.
#include <string>
#include <vector>

namespace tvr::test {

// The defined names of the library's dynamic symbol table (nm -D --defined-only), mangled.
std::vector<std::string> DefinedDynamicSymbols(const std::string& library);

// The readable form of a C++ name; any other name as it is.
std::string Demangle(const std::string& symbol);

// What clang's instrumentation exports: the bounds of the coverage counters (the fuzz targets' feedback)
// and the type information of function types that its undefined-behaviour checks compare calls with.
bool IsSanitizerArtifact(const std::string& symbol, const std::string& readable);

// Instantiations of standard templates that the exported classes use carry the standard library's
// default visibility; they are vague-linkage copies, not ours. Their type information, vtables and
// function-local statics (shared_ptr's control blocks) count as well.
bool IsStandardLibraryCopy(const std::string& symbol, const std::string& readable);

}  // namespace tvr::test
