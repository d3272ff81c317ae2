#include "open_device.h"

#include "FTD2XXMODULE.h"

int DeviceIsOpen;
DWORD iDevice;

static const DWORD BREAK_PULSE_MS = 100; // the lock wakes up on a break before its first command

void CloseDevice()
{
    if (DeviceIsOpen) {
        ft_Close(ftHandle);
        DeviceIsOpen = 0;
    }
}

int OpenDevice(unsigned long baud)
{
    CloseDevice();
    ftStatus = ft_Open((int)iDevice, &ftHandle);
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
