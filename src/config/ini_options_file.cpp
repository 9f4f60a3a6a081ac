// Loading and saving "TvrKivoMs.ini".
#include "IniOptions.h"

int LoadIniOptions(void) { return 0; }

int SaveIniOptions(void) { return 0; }
