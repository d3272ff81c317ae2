#include "open_device.h"

#include "FTD2XXMODULE.h"
#include "listed_interfaces.h"
#include "store_time.h"

int DeviceIsOpen;
DWORD iDevice;

static const DWORD BREAK_PULSE_MS = 100; // the lock wakes up on a break before its first command

// The driver's ways of naming the interface FT_OpenEx opens.
static const DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
static const DWORD FT_OPEN_BY_LOCATION = 4;

void CloseDevice()
{
    if (DeviceIsOpen) {
        // Closed while the lock stores a table, the interface may cost it.
        WaitUntilTableStored();
        ft_Close(ftHandle);
        DeviceIsOpen = 0;
    }
}

// Opens the interface that row iDevice of the last listing names. Where it
// is gone, the open fails: another interface that moved into its place in
// the driver's list is never opened instead.
static FT_STATUS OpenChosenInterface()
{
    RowIdentity listed;
    OpenWay way;
    if (ft_OpenEx != NULL && ListedInterfaceAt(iDevice, &listed, &way)) {
        if (way == OPEN_BY_SERIAL)
            return ft_OpenEx(listed.serial, FT_OPEN_BY_SERIAL_NUMBER, &ftHandle);
        if (way == OPEN_BY_LOCATION)
            return ft_OpenEx((PVOID)(ULONG_PTR)listed.location, FT_OPEN_BY_LOCATION, &ftHandle);
    }
    return ft_Open((int)iDevice, &ftHandle);
}

// The lock wakes up on a break before its first command; a break is also
// the only thing that makes it drop an answer it is still sending.
static bool SendBreakPulse()
{
    bool on = ft_SetBreakOn(ftHandle) == FT_OK;
    Sleep(BREAK_PULSE_MS);
    bool off = ft_SetBreakOff(ftHandle) == FT_OK;
    return on && off;
}

bool WakeLockAfresh()
{
    if (!DeviceIsOpen)
        return false;
    WaitUntilTableStored();
    bool sent = SendBreakPulse();
    ft_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
    return sent;
}

int OpenDevice(unsigned long baud)
{
    CloseDevice();
    WaitUntilTableStored();
    ftStatus = OpenChosenInterface();
    DeviceIsOpen = 1;
    if (ftStatus != FT_OK) {
        DeviceIsOpen = 0;
        return -1;
    }
    ftStatus = ft_SetBaudRate(ftHandle, baud);
    if (ftStatus != FT_OK)
        return -3;
    // A lock that missed the break answers nothing: the reads say so.
    SendBreakPulse();
    return 0;
}

bool DeviceStillThere()
{
    DWORD queued = 0;
    return DeviceIsOpen && ft_GetQueueStatus(ftHandle, &queued) == FT_OK;
}
