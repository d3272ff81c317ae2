// FTChipID.dll: the FTDIChip-ID of an FT232R or FT245R interface, read from
// the two EEPROM words the chip keeps it in, through the driver library
// FTD2XX.dll. Every failure answers a status and leaves the ID at 0, never
// a stale value or another device's ID.
#include "chip_id_reading.h"
#include "chip_id_words.h"
#include "driver_library.h"

namespace {

// The driver's statuses 1 to 6 mean the same here; anything else is an I/O error.
FTID_STATUS FromDriverStatus(FT_STATUS status)
{
    return status >= FTID_INVALID_HANDLE && status <= FTID_INVALID_PARAMETER ? status : FTID_IO_ERROR;
}

// The ID from the two words, once they were read (`wordsRead` the read's status).
FTID_STATUS ChipIdOf(FTID_STATUS wordsRead, WORD high, WORD low, unsigned long *chipId)
{
    if (wordsRead == FTID_SUCCESS)
        *chipId = ChipIdFromEepromWords(high, low);
    return wordsRead;
}

FTID_STATUS ChipIdAtIndex(const DriverLibrary &driver, unsigned long index, unsigned long *chipId)
{
    // The same list as the program's: row i is device i.
    DWORD count = 0;
    FT_STATUS status = driver.CreateDeviceInfoList(&count);
    if (status != FT_OK)
        return FromDriverStatus(status);
    if (index >= count)
        return FTID_DEVICE_NOT_FOUND;
    DriverListEntry listed = {0, 0, NULL};
    DWORD usbId = 0, location = 0;
    char serial[64], description[128];
    status = driver.GetDeviceInfoDetail(index, &listed.flags, &listed.type, &usbId, &location, serial, description,
                                        &listed.handle);
    if (status != FT_OK)
        return FromDriverStatus(status);
    WORD high = 0, low = 0;
    FTID_STATUS read = ReadChipIdWordsOfListed(driver, index, listed, &high, &low);
    return ChipIdOf(read, high, low, chipId);
}

FTID_STATUS ChipIdOfHandle(const DriverLibrary &driver, FT_HANDLE handle, unsigned long *chipId)
{
    FT_DEVICE type = 0;
    DWORD usbId = 0;
    char serial[64], description[128];
    FT_STATUS status = driver.GetDeviceInfo(handle, &type, &usbId, serial, description, NULL);
    if (status != FT_OK)
        return FromDriverStatus(status);
    if (type != FT_DEVICE_232R)
        return FTID_DEVICE_NOT_FOUND;
    WORD high = 0, low = 0;
    FTID_STATUS read = ReadChipIdWords(driver, handle, &high, &low);
    return ChipIdOf(read, high, low, chipId);
}

// What every query shares: the ID is 0 until one is read, and the driver
// library is bound for the length of the query only.
template <typename Query>
FTID_STATUS WithDriver(unsigned long *chipId, Query query)
{
    if (chipId == NULL)
        return FTID_PASSED_NULL_POINTER;
    *chipId = 0;
    DriverLibrary driver;
    if (!BindDriverLibrary(&driver))
        return FTID_IO_ERROR;
    FTID_STATUS result = query(driver);
    ReleaseDriverLibrary(&driver);
    return result;
}

}  // namespace

extern "C" FTID_STATUS WINAPI FTID_GetDeviceChipID(unsigned long index, unsigned long *chipId)
{
    return WithDriver(chipId, [&](const DriverLibrary &driver) { return ChipIdAtIndex(driver, index, chipId); });
}

extern "C" FTID_STATUS WINAPI FTID_GetChipIDFromHandle(FT_HANDLE handle, unsigned long *chipId)
{
    return WithDriver(chipId, [&](const DriverLibrary &driver) { return ChipIdOfHandle(driver, handle, chipId); });
}

// Every export above has the published type, calling convention included.
#include "d2xx_exports_check.h"
