#include "interface_details.h"

#include <cstring>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "chip_id_reading.h"
#include "entry_point.h"
#include "store_time.h"

// The driver's calls, looked up afresh: the binding stops at the first name
// a library lacks, and the report must still list what the library can.
static DriverLibrary DriverAsLoaded()
{
    DriverLibrary driver;
    std::memset(&driver, 0, sizeof(driver));
    driver.module = ftModule;
    if (ftModule == NULL)
        return driver;
    driver.CreateDeviceInfoList = EntryPoint<PtrToCreateDeviceInfoList>(ftModule, "FT_CreateDeviceInfoList");
    driver.GetDeviceInfoDetail = EntryPoint<PtrToGetDeviceInfoDetail>(ftModule, "FT_GetDeviceInfoDetail");
    driver.GetDeviceInfo = EntryPoint<PtrToGetDeviceInfo>(ftModule, "FT_GetDeviceInfo");
    driver.Open = EntryPoint<PtrToOpen>(ftModule, "FT_Open");
    driver.Close = EntryPoint<PtrToClose>(ftModule, "FT_Close");
    driver.ReadEE = EntryPoint<PtrToReadEE>(ftModule, "FT_ReadEE");
    return driver;
}

static void ReadEeprom(const DriverLibrary &driver, bool canRead, const DriverListEntry &listed,
                       InterfaceDetails &details)
{
    if (!canRead || listed.type != FT_DEVICE_232R) {
        details.eeprom = EEPROM_WORDS_NONE;
        return;
    }
    details.eepromStatus = ReadChipIdWordsOfListed(driver, details.index, listed, &details.word43, &details.word44);
    details.eeprom = details.eepromStatus == FTID_SUCCESS ? EEPROM_WORDS_READ : EEPROM_WORDS_FAILED;
}

ListingSummary ListInterfaceDetails(const InterfaceDetailsReceiver &receiver)
{
    ListingSummary summary = {LISTING_OK, FT_OK, 0, false};
    // Reading the EEPROM words opens interfaces: not while the lock stores a
    // table just written.
    WaitUntilTableStored();
    DriverLibrary driver = DriverAsLoaded();
    if (driver.module == NULL) {
        summary.outcome = LISTING_NO_DRIVER;
        return summary;
    }
    if (driver.CreateDeviceInfoList == NULL || driver.GetDeviceInfoDetail == NULL) {
        summary.outcome = LISTING_DRIVER_LACKS;
        return summary;
    }
    summary.canReadEeprom = driver.ReadEE != NULL && driver.Open != NULL && driver.Close != NULL;
    summary.listStatus = driver.CreateDeviceInfoList(&summary.count);
    if (summary.listStatus != FT_OK) {
        summary.outcome = LISTING_FAILED;
        summary.count = 0;
        return summary;
    }
    for (DWORD i = 0; i < summary.count; i++) {
        InterfaceDetails details;
        std::memset(&details, 0, sizeof(details));
        details.index = i;
        DriverListEntry listed = {0, 0, NULL};
        // The fields hold 16 and 64 bytes; they need not end with a zero.
        char serial[64] = "", description[128] = "";
        details.detailStatus = driver.GetDeviceInfoDetail(i, &listed.flags, &listed.type, &details.usbId,
                                                          &details.location, serial, description, &listed.handle);
        if (details.detailStatus == FT_OK) {
            details.flags = listed.flags;
            details.type = listed.type;
            std::memcpy(details.serial, serial, sizeof(details.serial) - 1);
            std::memcpy(details.description, description, sizeof(details.description) - 1);
            ReadEeprom(driver, summary.canReadEeprom, listed, details);
        } else {
            details.eeprom = EEPROM_WORDS_FAILED;
            details.eepromStatus = details.detailStatus;
        }
        if (ftid_GetDeviceChipID != NULL) {
            details.libraryAsked = true;
            unsigned long chipId = 0;
            details.libraryStatus = ftid_GetDeviceChipID(i, &chipId);
            details.libraryChipId = chipId;
        }
        receiver.interfaceListed(details, receiver.context);
    }
    return summary;
}
