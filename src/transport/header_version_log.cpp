/*
 * Turns the header version a transport settled on into one info line in that connection's error
 * log: it names V0 or V1, or says that neither was chosen.
 */
#include "transport/header_version_log.h"

namespace tvr::transport {

void LogHeaderVersionChoice(CLink2Ram& link, const char* transport, int version) {
  const char* outcome = version == MESSAGE_HEADER_V0_VERSION   ? "we are using MESSAGE_HEADER_V0_VERSION"
                        : version == MESSAGE_HEADER_V1_VERSION ? "we are using MESSAGE_HEADER_V1_VERSION"
                                                               : "we are confused; eKappluey would be appropriate";
  link.AddToLog("[%s::mConstructPart2]: Info: After call to CLink2Ram::mSetMessageHeaderVersion, %s", transport,
                outcome);
}

}  // namespace tvr::transport
