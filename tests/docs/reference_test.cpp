// The API reference (build/docs, Doxygen's tag file and HTML pages) documents every name that
// libTvrKivoMs.so exports and every function and variable the public headers declare with TVR_API,
// among them the board API of tvr7100.h and the kernel layer of deviceio.h. One case per header, so that
// a missing comment is reported under the header that needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_paths.h"
#include "support/exported_symbols.h"
#include "support/sanitized_build.h"

namespace build = tvr::test::build;
namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path IncludeDir() { return fs::path(build::kSourceDir) / "include"; }
fs::path DocsDir() { return fs::path(build::kBuildDir) / "docs"; }

std::vector<std::string> PublicHeaders() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(IncludeDir())) {
    if (entry.path().extension() == ".h") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a header declares for callers: the functions and variables marked TVR_API, and the exported
// classes (class TVR_API X), whose members the library exports under X::.
struct Declarations {
  std::set<std::string> procedural;
  std::set<std::string> classes;
};

// The header's code alone: comments and preprocessor lines (among them the definition of TVR_API itself)
// become blanks. A scanner, not std::regex: libstdc++'s regex recurses once per character matched and
// overflows the stack on the long documentation comments under the sanitizers.
std::string CodeOf(const std::string& text) {
  std::string code;
  code.reserve(text.size());
  bool lineStart = true;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) break;
      code += ' ';
      i = end + 2;
      continue;
    }
    if (lineStart && text[i] == '#') {
      while (i < text.size() && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;  // continued lines too
      continue;
    }
    if (text[i] == '"') {
      const std::size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      code.append(text, start, std::min(i + 1, text.size()) - start);
      ++i;
      lineStart = false;
      continue;
    }
    const char c = text[i++];
    code += c;
    if (c == '\n') lineStart = true;
    else if (c != ' ' && c != '\t') lineStart = false;
  }
  return code;
}

Declarations DeclarationsOf(const std::string& header) {
  const std::string text = CodeOf(ReadWhole(IncludeDir() / header));
  Declarations found;
  const std::regex exportedClass(R"re(\b(?:class|struct)\s+TVR_API\s+(\w+))re");
  for (std::sregex_iterator it(text.begin(), text.end(), exportedClass), end; it != end; ++it) {
    found.classes.insert((*it)[1]);
  }
  // TVR_API, then the declaration up to its name: the last word before "(", "[" or ";".
  const std::regex exportedName(R"re((?:^|[;}{\s])TVR_API\s+([^;(\[{]*?)(\w+)\s*[(\[;])re");
  for (std::sregex_iterator it(text.begin(), text.end(), exportedName), end; it != end; ++it) {
    const std::string before = (*it)[1];
    if (before.find("class") != std::string::npos || before.find("struct") != std::string::npos) continue;
    found.procedural.insert((*it)[2]);
  }
  return found;
}

// Every name the tag file documents, with the page it is on: files and classes by their names, the
// members of a file by their plain names, the members of a class as Class::member.
struct Reference {
  std::set<std::string> files;
  std::map<std::string, std::string> pages;  // name -> HTML page
};

// The text between the first `open` and the next `close` in `text`, or empty.
std::string Between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return "";
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return "";
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

// Doxygen's tag file, read by searching (see CodeOf for why not std::regex): compounds one after the
// other, each its name, its page, then its members.
Reference ReadReference() {
  Reference reference;
  const std::string tags = ReadWhole(DocsDir() / "TvrKivoMs.tag");
  constexpr std::string_view kCompound = "<compound kind=\"", kCompoundEnd = "</compound>";
  constexpr std::string_view kMember = "<member kind=", kMemberEnd = "</member>";
  std::size_t at = tags.find(kCompound);
  while (at != std::string::npos) {
    const std::size_t end = tags.find(kCompoundEnd, at);
    if (end == std::string::npos) break;
    const std::string_view compound = std::string_view(tags).substr(at, end - at);
    at = tags.find(kCompound, end);
    const std::string kind(compound.substr(kCompound.size(), compound.find('"', kCompound.size()) - kCompound.size()));
    const std::string name = Between(compound, "<name>", "</name>");
    const std::string page = Between(compound, "<filename>", "</filename>");
    if (kind == "file") reference.files.insert(name);
    if (kind != "file") reference.pages[name] = page;
    const std::string prefix = kind == "file" ? "" : name + "::";
    if (kind != "file" && kind != "class" && kind != "struct" && kind != "union") continue;
    for (std::size_t m = compound.find(kMember); m != std::string_view::npos; m = compound.find(kMember, m + 1)) {
      const std::size_t memberEnd = compound.find(kMemberEnd, m);
      if (memberEnd == std::string_view::npos) break;
      const std::string_view member = compound.substr(m, memberEnd - m);
      reference.pages[prefix + Between(member, "<name>", "</name>")] = Between(member, "<anchorfile>", "</anchorfile>");
    }
  }
  return reference;
}

// The name under which the reference documents an exported symbol: the plain name of a procedural
// symbol; Class::member of a member function, constructor or static member; Class of its vtable and
// type information. Empty for what is not ours to document (the standard library's copies, the
// toolchain's and the sanitizers' own symbols).
std::string DocumentedName(const std::string& symbol) {
  if (symbol == "_init" || symbol == "_fini" || symbol.starts_with("__odr_asan")) return "";
  const std::string readable = tvr::test::Demangle(symbol);
  if (TVR_SANITIZED_BUILD && tvr::test::IsSanitizerArtifact(symbol, readable)) return "";
  if (tvr::test::IsStandardLibraryCopy(symbol, readable)) return "";
  std::string name = readable;
  for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                             "non-virtual thunk to ", "virtual thunk to ", "guard variable for "}) {
    if (name.starts_with(prefix)) name = name.substr(std::string(prefix).size());
  }
  return name.substr(0, name.find('('));
}

struct ExportedName {
  std::string symbol;      // as the symbol table has it
  std::string documented;  // as the reference must have it
};

std::vector<ExportedName> ExportedNames() {
  std::vector<ExportedName> names;
  for (const auto& symbol : tvr::test::DefinedDynamicSymbols(build::kSharedLibrary)) {
    const std::string documented = DocumentedName(symbol);
    if (!documented.empty()) names.push_back({symbol, documented});
  }
  return names;
}

// The header that declares an exported name: its own for a procedural name, its class's for a member.
std::string HeaderOf(const std::string& documented, const std::map<std::string, Declarations>& headers) {
  const std::string owner = documented.substr(0, documented.find("::"));
  const bool member = owner.size() != documented.size();
  for (const auto& [header, declared] : headers) {
    if (member ? declared.classes.count(owner) : declared.procedural.count(documented) || declared.classes.count(owner)) {
      return header;
    }
  }
  return "";
}

std::map<std::string, Declarations> DeclarationsOfAllHeaders() {
  std::map<std::string, Declarations> headers;
  for (const auto& header : PublicHeaders()) headers[header] = DeclarationsOf(header);
  return headers;
}

// What every case reads: the reference, the headers' declarations, the library's exports (once per
// process; each case runs in a process of its own).
struct Inputs {
  Reference reference;
  std::map<std::string, Declarations> headers;
  std::vector<ExportedName> exported;
};

const Inputs& LoadInputs() {
  static const Inputs inputs{ReadReference(), DeclarationsOfAllHeaders(), ExportedNames()};
  return inputs;
}

class ApiReference : public ::testing::TestWithParam<std::string> {};

TEST_P(ApiReference, DocumentsEveryNameOfTheHeader) {
  const std::string& header = GetParam();
  const Inputs& inputs = LoadInputs();
  ASSERT_FALSE(inputs.reference.pages.empty()) << "no reference in " << DocsDir() << ": build the target docs";
  // A header without its own file comment hides its functions from the reference and from Doxygen's
  // warnings alike.
  EXPECT_TRUE(inputs.reference.files.count(header)) << header << " has no file comment (@file)";

  std::set<std::string> wanted;
  const Declarations& declared = inputs.headers.at(header);
  wanted.insert(declared.procedural.begin(), declared.procedural.end());
  wanted.insert(declared.classes.begin(), declared.classes.end());
  for (const auto& name : inputs.exported) {
    if (HeaderOf(name.documented, inputs.headers) == header) wanted.insert(name.documented);
  }
  std::vector<std::string> missing;
  for (const auto& name : wanted) {
    const auto page = inputs.reference.pages.find(name);
    if (page == inputs.reference.pages.end()) {
      missing.push_back(name);
    } else {
      EXPECT_TRUE(fs::exists(DocsDir() / "html" / page->second)) << name << ": no page " << page->second;
    }
  }
  std::ostringstream list;
  for (const auto& name : missing) list << "\n  " << name;
  EXPECT_TRUE(missing.empty()) << header << ": " << missing.size() << " of " << wanted.size()
                               << " names are not in the reference:" << list.str();
}

INSTANTIATE_TEST_SUITE_P(PublicHeaders, ApiReference, ::testing::ValuesIn(PublicHeaders()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// An exported name that no public header declares cannot be documented, nor called by an application.
TEST(ApiReferenceCoverage, EveryExportedNameIsDeclaredInAPublicHeader) {
  const Inputs& inputs = LoadInputs();
  ASSERT_FALSE(inputs.exported.empty());
  for (const auto& name : inputs.exported) {
    EXPECT_FALSE(HeaderOf(name.documented, inputs.headers).empty()) << name.documented << " (" << name.symbol << ")";
  }
}

// The board API and the kernel layer are the headers' own: the library does not export them, so the
// per-header case finds them through the headers alone. Guards the parse of the declarations.
TEST(ApiReferenceCoverage, FindsTheBoardApiAndKernelLayerDeclarations) {
  const auto board = DeclarationsOf("tvr7100.h").procedural;
  const auto kernel = DeclarationsOf("deviceio.h").procedural;
  for (const char* name : {"Init_Timers_7100", "StartTimer_7100", "Select_Time_Tag_Source_7100",
                           "Reset_Timetags_On_All_Modules_7100", "GetIrigTime_7100", "tvr7100card"}) {
    EXPECT_TRUE(board.count(name)) << name;
  }
  for (const char* name : {"OpenKernelDevice", "Tvr_Get_Interrupt_Count", "Tvr_Wait_For_Multiple_Interrupts",
                           "PerformDMARead", "PerformRepetitiveDMAWrite", "DevInfo"}) {
    EXPECT_TRUE(kernel.count(name)) << name;
  }
}

}  // namespace
