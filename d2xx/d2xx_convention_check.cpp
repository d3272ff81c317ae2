// Compile-time check of the binding: every function-pointer type the program
// calls the driver libraries through is a pointer to the entry point as
// published, calling convention included. On 32-bit Windows both libraries
// use __stdcall; a type that lost its WINAPI would pass every 64-bit test and
// corrupt the stack at the first call into the real driver. Nothing here
// produces code: the build of the x86 program fails instead.
#include <type_traits>

#include "d2xx.h"
#include "d2xx_published.h"

#define SAME_AS_PUBLISHED(pointerType, entryPoint)                                                      \
    static_assert(std::is_same<pointerType, d2xx_published::entryPoint *>::value,                    \
                  #pointerType " must point to " #entryPoint " as published: __stdcall (WINAPI), " \
                               "same parameters")

SAME_AS_PUBLISHED(PtrToGetDeviceInfoList, FT_GetDeviceInfoList);
SAME_AS_PUBLISHED(PtrToGetDeviceInfoDetail, FT_GetDeviceInfoDetail);
SAME_AS_PUBLISHED(PtrToCreateDeviceInfoList, FT_CreateDeviceInfoList);
SAME_AS_PUBLISHED(PtrToListDevices, FT_ListDevices);
SAME_AS_PUBLISHED(PtrToWrite, FT_Write);
SAME_AS_PUBLISHED(PtrToRead, FT_Read);
SAME_AS_PUBLISHED(PtrToOpen, FT_Open);
SAME_AS_PUBLISHED(PtrToOpenEx, FT_OpenEx);
SAME_AS_PUBLISHED(PtrToClose, FT_Close);
SAME_AS_PUBLISHED(PtrToResetDevice, FT_ResetDevice);
SAME_AS_PUBLISHED(PtrToPurge, FT_Purge);
SAME_AS_PUBLISHED(PtrToSetTimeouts, FT_SetTimeouts);
SAME_AS_PUBLISHED(PtrToGetQueueStatus, FT_GetQueueStatus);
SAME_AS_PUBLISHED(PtrToSetDtr, FT_SetDtr);
SAME_AS_PUBLISHED(PtrToClrDtr, FT_ClrDtr);
SAME_AS_PUBLISHED(PtrToSetRts, FT_SetRts);
SAME_AS_PUBLISHED(PtrToClrRts, FT_ClrRts);
SAME_AS_PUBLISHED(PtrToGetModemStatus, FT_GetModemStatus);
SAME_AS_PUBLISHED(PtrToSetChars, FT_SetChars);
SAME_AS_PUBLISHED(PtrToSetLatencyTimer, FT_SetLatencyTimer);
SAME_AS_PUBLISHED(PtrToGetLatencyTimer, FT_GetLatencyTimer);
SAME_AS_PUBLISHED(PtrToSetDataCharacteristics, FT_SetDataCharacteristics);
SAME_AS_PUBLISHED(PtrToSetFlowControl, FT_SetFlowControl);
SAME_AS_PUBLISHED(PtrToSetBreakOn, FT_SetBreakOn);
SAME_AS_PUBLISHED(PtrToSetBreakOff, FT_SetBreakOff);
SAME_AS_PUBLISHED(PtrToResetPort, FT_ResetPort);
SAME_AS_PUBLISHED(PtrToGetDeviceInfo, FT_GetDeviceInfo);
SAME_AS_PUBLISHED(PtrToEE_UASize, FT_EE_UASize);
SAME_AS_PUBLISHED(PtrToEE_UARead, FT_EE_UARead);
SAME_AS_PUBLISHED(PtrToEE_UAWrite, FT_EE_UAWrite);
SAME_AS_PUBLISHED(PtrToSetBitMode, FT_SetBitMode);
SAME_AS_PUBLISHED(PtrToGetBitMode, FT_GetBitMode);
SAME_AS_PUBLISHED(PtrToSetEventNotification, FT_SetEventNotification);
SAME_AS_PUBLISHED(PtrToGetStatus, FT_GetStatus);
SAME_AS_PUBLISHED(PtrToGetEventStatus, FT_GetEventStatus);
SAME_AS_PUBLISHED(PtrToSetBaudRate, FT_SetBaudRate);
SAME_AS_PUBLISHED(PtrToFTID_GetDeviceChipID, FTID_GetDeviceChipID);
// Not bound by the program: our chip-ID library calls the first and exports the second.
SAME_AS_PUBLISHED(PtrToReadEE, FT_ReadEE);
SAME_AS_PUBLISHED(PtrToFTID_GetChipIDFromHandle, FTID_GetChipIDFromHandle);
