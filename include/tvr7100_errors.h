#ifndef TVR_7100_ERRORS_H
#define TVR_7100_ERRORS_H

// Board status codes of the board API and the kernel device layer: 0 for success, -1001..-1104 for a
// failure. Codes the board table does not know are explained by the library lookup.
#include "TvrExport.h"

#ifndef TVR_EKERNELTIMEOUT_DEFINED
#define TVR_EKERNELTIMEOUT_DEFINED
enum { ekerneltimeout = -1038 };
#endif

enum e7100Status {
  eopenkernel = -1001,
  ekernelcantmap = -1002,
  ereleventhandle = -1003,
  egetintcount = -1004,
  egetchintcount = -1005,
  egetintchannels = -1006,
  ewriteiobyte = -1007,
  ereadiobyte = -1008,
  egeteventhand1 = -1009,
  egeteventhand2 = -1010,
  eopenscmant = -1011,
  eopenservicet = -1012,
  estartservice = -1013,
  eopenscmanp = -1014,
  eopenservicep = -1015,
  econtrolservice = -1016,
  eunmapmem = -1017,
  egetirq = -1018,
  eallocresources = -1019,
  egetramsize = -1020,
  ekernelwriteattrib = -1021,
  ekernelreadattrib = -1022,
  ekernellobbyhub = -1023,
  ekernelOscheck = -1024,
  ekernellobbyhubload = -1025,
  ekerneliswin2000compatible = -1026,
  ekernelbankramsize = -1027,
  ekernelgetcardtype = -1028,
  emodnum = -1029,
  regnotset = -1030,
  ekernelbankphysaddr = -1031,
  ekernelclosedevice = -1032,
  ekerneldevicenotopen = -1034,
  ekernelinitmodule = -1035,
  ekernelbadparam = -1036,
  ekernelbadpointer = -1037,
  ekernelnotwin2000 = -1039,
  erequestnotification = -1040,
  ekernelnot7100card = -1041,
  enotimersirig = -1042,
  eviclosedev = -1050,
  evicloserm = -1051,
  eopendefaultrm = -1052,
  eviopen = -1053,
  evimapaddress = -1054,
  evicommand = -1055,
  einstallhandler = -1056,
  eenableevent = -1057,
  euninstallhandler = -1058,
  eclocksource = -1059,
  edevnum = -1060,
  einstr = -1061,
  eparmglobalreset = -1062,
  etimernotrunning = -1063,
  etimerrunning = -1064,
  eparmreload = -1065,
  eparminterrupt = -1066,
  ebaddevhandle = -1067,
  edevtoomany = -1068,
  einvalidOS = -1069,
  einvalttagsource = -1087,
  enotforzocard = -1088,
  enotforkivo = -1089,
  edmaincomplete = -1100,
  edmarefused = -1104,
};

TVR_BEGIN_C
// The message of a board code (ending in a line break); for an unknown code "No such error <code>\n"
// in a buffer of the calling thread.
TVR_API const char* Print_Error_7100(int code);
// Always 0. Writes at most length - 1 characters and a terminator; codes the board table does not know
// get the library's text. A null buffer or a length below 1 writes nothing.
TVR_API int Get_Error_String_7100(int code, int length, char* buffer);
TVR_END_C

#endif
