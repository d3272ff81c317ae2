#include "d2xx.h"
extern "C" FTID_STATUS WINAPI FTID_GetDeviceChipID(unsigned long, unsigned long *id) { if (id) *id = 0; return 1; }
