// Every interface the loaded driver lists, as the diagnostic report tells
// it: the driver's own description of it, the two chip-ID words of its
// EEPROM, read by our chip-ID library's rules (chipidwords/chip_id_reading), and
// the chip ID the loaded chip-ID library answers for it. Nothing is shown
// here; the caller gets the facts.
#pragma once

#include <windows.h>

#include "d2xx.h"

enum EepromWords {
    EEPROM_WORDS_READ,   // both words read
    EEPROM_WORDS_NONE,   // nothing to read: the driver has no FT_ReadEE, or the chip keeps no chip ID
    EEPROM_WORDS_FAILED, // the interface could not be read (eepromStatus says why)
};

struct InterfaceDetails {
    unsigned long index;       // row of the driver's list
    FT_STATUS detailStatus;    // of FT_GetDeviceInfoDetail; the six fields below only when it is 0
    DWORD flags;
    DWORD type;
    DWORD usbId;
    DWORD location;
    char serial[17];           // as the driver gives it: at most 16 bytes and a zero
    char description[65];      // at most 64 bytes and a zero
    EepromWords eeprom;
    FTID_STATUS eepromStatus;  // the chip-ID library's status for the read
    WORD word43, word44;       // the words at 0x43 and 0x44, when read
    bool libraryAsked;         // the chip-ID library is bound and was asked for this row
    FTID_STATUS libraryStatus; // its answer, when asked
    unsigned long libraryChipId;
};

enum InterfaceListing {
    LISTING_OK,
    LISTING_NO_DRIVER,    // FTD2XX.dll is not loaded
    LISTING_DRIVER_LACKS, // it has no FT_CreateDeviceInfoList or FT_GetDeviceInfoDetail
    LISTING_FAILED,       // FT_CreateDeviceInfoList failed
};

struct ListingSummary {
    InterfaceListing outcome;
    FT_STATUS listStatus; // of FT_CreateDeviceInfoList
    DWORD count;          // interfaces it reported
    bool canReadEeprom;   // the driver has FT_ReadEE (and FT_Open and FT_Close)
};

// Told each interface in the driver's order; the details live only during the call.
struct InterfaceDetailsReceiver {
    void (*interfaceListed)(const InterfaceDetails &details, void *context);
    void *context;
};

// Works with the driver as loaded (ftModule), whether or not its binding
// was complete, and with the chip-ID library as bound.
ListingSummary ListInterfaceDetails(const InterfaceDetailsReceiver &receiver);
