#ifndef TVR_KIVOMS_H
#define TVR_KIVOMS_H

// Chief header of the remote-access library TvrKivoMs.
#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "WinTypes.h"

#endif
