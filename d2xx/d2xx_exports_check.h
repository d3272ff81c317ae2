// Compile-time check of our driver libraries' exports (sim/, bridge/, chipid/).
// Include it at the END of every source that defines exports: it declares
// each published entry point again with its published type, so a definition
// above with another calling convention (a lost WINAPI) or other parameters
// fails to compile ("conflicting declaration of C function"). Included before
// the definitions it would check nothing: GCC then quietly gives a definition
// without WINAPI the convention declared first. Entry points a source does
// not define are merely declared.
#pragma once

#include "d2xx_published.h"

extern "C" {
d2xx_published::FT_GetDeviceInfoList FT_GetDeviceInfoList;
d2xx_published::FT_GetDeviceInfoDetail FT_GetDeviceInfoDetail;
d2xx_published::FT_CreateDeviceInfoList FT_CreateDeviceInfoList;
d2xx_published::FT_ListDevices FT_ListDevices;
d2xx_published::FT_Write FT_Write;
d2xx_published::FT_Read FT_Read;
d2xx_published::FT_Open FT_Open;
d2xx_published::FT_OpenEx FT_OpenEx;
d2xx_published::FT_Close FT_Close;
d2xx_published::FT_ResetDevice FT_ResetDevice;
d2xx_published::FT_Purge FT_Purge;
d2xx_published::FT_SetTimeouts FT_SetTimeouts;
d2xx_published::FT_GetQueueStatus FT_GetQueueStatus;
d2xx_published::FT_SetDtr FT_SetDtr;
d2xx_published::FT_ClrDtr FT_ClrDtr;
d2xx_published::FT_SetRts FT_SetRts;
d2xx_published::FT_ClrRts FT_ClrRts;
d2xx_published::FT_GetModemStatus FT_GetModemStatus;
d2xx_published::FT_SetChars FT_SetChars;
d2xx_published::FT_SetLatencyTimer FT_SetLatencyTimer;
d2xx_published::FT_GetLatencyTimer FT_GetLatencyTimer;
d2xx_published::FT_SetDataCharacteristics FT_SetDataCharacteristics;
d2xx_published::FT_SetFlowControl FT_SetFlowControl;
d2xx_published::FT_SetBreakOn FT_SetBreakOn;
d2xx_published::FT_SetBreakOff FT_SetBreakOff;
d2xx_published::FT_ResetPort FT_ResetPort;
d2xx_published::FT_GetDeviceInfo FT_GetDeviceInfo;
d2xx_published::FT_EE_UASize FT_EE_UASize;
d2xx_published::FT_EE_UARead FT_EE_UARead;
d2xx_published::FT_EE_UAWrite FT_EE_UAWrite;
d2xx_published::FT_SetBitMode FT_SetBitMode;
d2xx_published::FT_GetBitMode FT_GetBitMode;
d2xx_published::FT_SetEventNotification FT_SetEventNotification;
d2xx_published::FT_GetStatus FT_GetStatus;
d2xx_published::FT_GetEventStatus FT_GetEventStatus;
d2xx_published::FT_SetBaudRate FT_SetBaudRate;
d2xx_published::FT_ReadEE FT_ReadEE;
d2xx_published::FTID_GetDeviceChipID FTID_GetDeviceChipID;
d2xx_published::FTID_GetChipIDFromHandle FTID_GetChipIDFromHandle;
}
