#pragma once
// The library reads the registry quietly: a file it cannot read or parse lists nothing, and every
// device is then "not listed". Before a device number is looked up the program says why instead.
#include <string>

namespace kivoctl {

// Throws PlainFailure for a registry that is there but cannot be read, or that holds a NUL byte (the
// INI engine refuses the whole file). A missing registry, or a name that is no regular file (which the
// library takes as missing), passes: the library's own status says what follows.
void CheckRegistryFile(const std::string& path);

}  // namespace kivoctl
