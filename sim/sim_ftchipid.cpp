// The chip-ID library's one call: the chip ID of the interface at an index
// of the driver's list, as the scenario gives it.
#include "sim.h"

extern "C" FTID_STATUS WINAPI FTID_GetDeviceChipID(unsigned long index, unsigned long *id) {
    SimLock lock;
    SimState &s = sim_rescan();   // sees interfaces plugged in or out since the last query
    FTID_STATUS st = 0;
    if (index >= s.sc.devices.size()) st = FT_DEVICE_NOT_FOUND;
    else if (!id) st = FT_INVALID_PARAMETER;
    else if (s.sc.devices[index].chip_id_status) st = s.sc.devices[index].chip_id_status;  // value left untouched
    else *id = s.sc.devices[index].chip_id;
    if (st == 0) sim_trace("FTID_GetDeviceChipID(index=%lu, id=0x%08lX) = 0", index, *id);
    else sim_trace("FTID_GetDeviceChipID(index=%lu, id=-) = %lu", index, st);
    return st;
}

// Every export above has the published type, calling convention included.
#include "d2xx_exports_check.h"
