#pragma once
// The line a transport writes into its connection's error log once the header version is settled.
#include "Link2Ram.h"

namespace tvr::transport {

// "[<transport>::mConstructPart2]: Info: ..." naming the version that mSetMessageHeaderVersionFromDataDevice
// answered, or saying that it answered none.
void LogHeaderVersionChoice(CLink2Ram& link, const char* transport, int version);

}  // namespace tvr::transport
