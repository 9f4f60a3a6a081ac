// Arbitrary bytes as the options file "TvrKivoMs.ini". Checked, beyond sanitizer findings: loading
// arms the save, the header version is -1 or 0..7, and the saved file loads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "IniOptions.h"
#include "common/bounded_text.h"
#include "fuzz_check.h"
#include "fuzz_scratch.h"

namespace {

using tvr::fuzz::Require;
using tvr::fuzz::ScratchDir;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir().File("TvrKivoMs.ini");
  ScratchDir().Write(path, data, size);
  InitOptions();
  tvr::common::CopyText(iniOptions.iniFileName, path.c_str());
  Require(LoadIniOptions() == 0);
  Require(iniOptions.option_MsgHeader_VersionOverride >= -1 && iniOptions.option_MsgHeader_VersionOverride <= 7);

  iniOptions.saveIniFile = 1;  // save even when the file turned saving off
  const t_IniOptions loaded = iniOptions;
  Require(SaveIniOptions() == 0);
  InitOptions();
  tvr::common::CopyText(iniOptions.iniFileName, path.c_str());
  Require(LoadIniOptions() == 0);
  Require(std::memcmp(&iniOptions, &loaded, sizeof loaded) == 0);
  return 0;
}
