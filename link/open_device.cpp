#include "open_device.h"

#include "FTD2XXMODULE.h"
#include "listed_interfaces.h"

int DeviceIsOpen;
DWORD iDevice;

static const DWORD BREAK_PULSE_MS = 100; // the lock wakes up on a break before its first command

// The driver's ways of naming the interface FT_OpenEx opens.
static const DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
static const DWORD FT_OPEN_BY_LOCATION = 4;

void CloseDevice()
{
    if (DeviceIsOpen) {
        ft_Close(ftHandle);
        DeviceIsOpen = 0;
    }
}

// Opens the interface that row iDevice of the last listing names. Where it
// is gone, the open fails: another interface that moved into its place in
// the driver's list is never opened instead.
static FT_STATUS OpenChosenInterface()
{
    ListedInterface listed;
    OpenWay way;
    if (ft_OpenEx != NULL && ListedInterfaceAt(iDevice, &listed, &way)) {
        if (way == OPEN_BY_SERIAL)
            return ft_OpenEx(listed.serial, FT_OPEN_BY_SERIAL_NUMBER, &ftHandle);
        if (way == OPEN_BY_LOCATION)
            return ft_OpenEx((PVOID)(ULONG_PTR)listed.location, FT_OPEN_BY_LOCATION, &ftHandle);
    }
    return ft_Open((int)iDevice, &ftHandle);
}

int OpenDevice(unsigned long baud)
{
    CloseDevice();
    ftStatus = OpenChosenInterface();
    DeviceIsOpen = 1;
    if (ftStatus != FT_OK) {
        DeviceIsOpen = 0;
        return -1;
    }
    ftStatus = ft_SetBaudRate(ftHandle, baud);
    if (ftStatus != FT_OK)
        return -3;
    ft_SetBreakOn(ftHandle);
    Sleep(BREAK_PULSE_MS);
    ft_SetBreakOff(ftHandle);
    return 0;
}

bool DeviceStillThere()
{
    DWORD queued = 0;
    return DeviceIsOpen && ft_GetQueueStatus(ftHandle, &queued) == FT_OK;
}
