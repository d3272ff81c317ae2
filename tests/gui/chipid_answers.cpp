// A stand-in FTChipID.dll for the diagnostic report's tests: not ours, and
// without a version resource, as another maker's library may be. It answers
// the chip IDs that QT52804_TEST_CHIP_IDS lists, one for each index of the
// driver's list in turn ("00AB12CD,12345678"), with status 0; an index the
// list does not reach gets status 2 and the ID 0. It never calls the driver.
#include <windows.h>

#include <cstdlib>

#include "d2xx.h"

extern "C" FTID_STATUS WINAPI FTID_GetDeviceChipID(unsigned long index, unsigned long *chipId)
{
    if (chipId == NULL)
        return FTID_PASSED_NULL_POINTER;
    *chipId = 0;
    char list[512];
    DWORD length = GetEnvironmentVariableA("QT52804_TEST_CHIP_IDS", list, sizeof(list));
    if (length == 0 || length >= sizeof(list))
        return FTID_DEVICE_NOT_FOUND;
    const char *p = list;
    for (unsigned long i = 0; i < index; i++) {
        while (*p && *p != ',')
            p++;
        if (*p == '\0')
            return FTID_DEVICE_NOT_FOUND;
        p++;
    }
    if (*p == '\0' || *p == ',')
        return FTID_DEVICE_NOT_FOUND;
    *chipId = std::strtoul(p, NULL, 16);
    return FTID_SUCCESS;
}

#include "d2xx_exports_check.h"
