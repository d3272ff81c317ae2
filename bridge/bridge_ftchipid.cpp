// The chip-ID library's one call. A COM port has no chip whose ID could be
// read: the ID is set to 0 (the device list then shows "ID: 00000000",
// which no one takes for a chip's ID) and the call fails with an I/O error,
// so that a caller who looks at the status knows there was none. Indexes
// count the same ports as the driver library's list.
#include "bridge.h"

extern "C" FTID_STATUS WINAPI FTID_GetDeviceChipID(unsigned long index, unsigned long *id) {
    const FTID_STATUS NO_CHIP_ID = FT_IO_ERROR;
    size_t count = bridge_list_ports(false).size();
    FTID_STATUS st = NO_CHIP_ID;
    if (!id) st = FT_INVALID_PARAMETER;
    else if (index >= count) st = FT_DEVICE_NOT_FOUND;
    else *id = 0;
    bridge_trace("FTID_GetDeviceChipID(index=%lu, id=%s) = %lu", index, id && index < count ? "0x00000000" : "-", st);
    return st;
}

static_assert(std::is_same<decltype(&FTID_GetDeviceChipID), PtrToFTID_GetDeviceChipID>::value,
              "FTID_GetDeviceChipID differs from PtrToFTID_GetDeviceChipID");
