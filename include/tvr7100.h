#ifndef TVR_7100_H
#define TVR_7100_H

// Board API of the 7100 series.
#include "WinTypes.h"
#include "tvr7100_errors.h"

#endif
