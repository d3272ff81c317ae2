#include "chip_id_reading.h"

#include "chip_id_words.h"

FTID_STATUS ReadChipIdWords(const DriverLibrary &driver, FT_HANDLE handle, WORD *high, WORD *low)
{
    if (driver.ReadEE(handle, kChipIdWordHigh, high) != FT_OK || driver.ReadEE(handle, kChipIdWordLow, low) != FT_OK)
        return FTID_IO_ERROR;
    return FTID_SUCCESS;
}

FTID_STATUS ReadChipIdWordsOfListed(const DriverLibrary &driver, unsigned long index, const DriverListEntry &listed,
                                    WORD *high, WORD *low)
{
    if (listed.type != FT_DEVICE_232R)
        return FTID_DEVICE_NOT_FOUND;
    if (listed.flags & FT_FLAGS_OPENED) {
        // Open in this process: read through its handle, never open it twice.
        // Open in another one: the list gives no handle, and it is not ours to take.
        return listed.handle != NULL ? ReadChipIdWords(driver, listed.handle, high, low) : FTID_DEVICE_NOT_OPENED;
    }
    FT_HANDLE own = NULL;
    if (driver.Open(static_cast<int>(index), &own) != FT_OK)
        return FTID_DEVICE_NOT_OPENED;
    FTID_STATUS result = ReadChipIdWords(driver, own, high, low);
    driver.Close(own);
    return result;
}
