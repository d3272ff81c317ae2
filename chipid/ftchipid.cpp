// FTChipID.dll: the FTDIChip-ID of an FT232R or FT245R interface, read from
// the two EEPROM words the chip keeps it in, through the driver library
// FTD2XX.dll. Every failure answers a status and leaves the ID at 0, never
// a stale value or another device's ID.
#include "chip_id_words.h"
#include "driver_library.h"

namespace {

// The driver's statuses 1 to 6 mean the same here; anything else is an I/O error.
FTID_STATUS FromDriverStatus(FT_STATUS status)
{
    return status >= FTID_INVALID_HANDLE && status <= FTID_INVALID_PARAMETER ? status : FTID_IO_ERROR;
}

// Reads the ID of an open FT232R or FT245R, without touching its line settings.
FTID_STATUS ReadChipId(const DriverLibrary &driver, FT_HANDLE handle, unsigned long *chipId)
{
    WORD high = 0, low = 0;
    if (driver.ReadEE(handle, kChipIdWordHigh, &high) != FT_OK || driver.ReadEE(handle, kChipIdWordLow, &low) != FT_OK)
        return FTID_IO_ERROR;
    *chipId = ChipIdFromEepromWords(high, low);
    return FTID_SUCCESS;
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
    DWORD flags = 0, type = 0, usbId = 0, location = 0;
    char serial[64], description[128];
    FT_HANDLE handle = NULL;
    status = driver.GetDeviceInfoDetail(index, &flags, &type, &usbId, &location, serial, description, &handle);
    if (status != FT_OK)
        return FromDriverStatus(status);
    // Only the R chips keep a chip ID.
    if (type != FT_DEVICE_232R)
        return FTID_DEVICE_NOT_FOUND;
    if (flags & FT_FLAGS_OPENED) {
        // Open in this process: read through its handle, never open it twice.
        // Open in another one: the list gives no handle, and it is not ours to take.
        return handle != NULL ? ReadChipId(driver, handle, chipId) : FTID_DEVICE_NOT_OPENED;
    }
    FT_HANDLE own = NULL;
    if (driver.Open(static_cast<int>(index), &own) != FT_OK)
        return FTID_DEVICE_NOT_OPENED;
    FTID_STATUS result = ReadChipId(driver, own, chipId);
    driver.Close(own);
    return result;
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
    return ReadChipId(driver, handle, chipId);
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
