// Binding of the driver library FTD2XX.dll: module handle, open-device handle,
// last status and one function-pointer variable per entry point.
#pragma once

#include "d2xx.h"

extern HMODULE ftModule;
extern FT_HANDLE ftHandle;
extern FT_STATUS ftStatus;

extern PtrToGetDeviceInfoList ft_GetDeviceInfoList;
extern PtrToGetDeviceInfoDetail ft_GetDeviceInfoDetail;
extern PtrToCreateDeviceInfoList ft_CreateDeviceInfoList;
extern PtrToListDevices ft_ListDevices;
extern PtrToWrite ft_Write;
extern PtrToRead ft_Read;
extern PtrToOpen ft_Open;
extern PtrToOpenEx ft_OpenEx;
extern PtrToClose ft_Close;
extern PtrToResetDevice ft_ResetDevice;
extern PtrToPurge ft_Purge;
extern PtrToSetTimeouts ft_SetTimeouts;
extern PtrToGetQueueStatus ft_GetQueueStatus;
extern PtrToSetDtr ft_SetDtr;
extern PtrToClrDtr ft_ClrDtr;
extern PtrToSetRts ft_SetRts;
extern PtrToClrRts ft_ClrRts;
extern PtrToGetModemStatus ft_GetModemStatus;
extern PtrToSetChars ft_SetChars;
extern PtrToSetLatencyTimer ft_SetLatencyTimer;
extern PtrToGetLatencyTimer ft_GetLatencyTimer;
extern PtrToSetDataCharacteristics ft_SetDataCharacteristics;
extern PtrToSetFlowControl ft_SetFlowControl;
extern PtrToSetBreakOn ft_SetBreakOn;
extern PtrToSetBreakOff ft_SetBreakOff;
extern PtrToResetPort ft_ResetPort;
extern PtrToGetDeviceInfo ft_GetDeviceInfo;
extern PtrToEE_UASize ft_EE_UASize;
extern PtrToEE_UARead ft_EE_UARead;
extern PtrToEE_UAWrite ft_EE_UAWrite;
extern PtrToSetBitMode ft_SetBitMode;
extern PtrToGetBitMode ft_GetBitMode;
extern PtrToSetEventNotification ft_SetEventNotification;
extern PtrToGetStatus ft_GetStatus;
extern PtrToGetEventStatus ft_GetEventStatus;
extern PtrToSetBaudRate ft_SetBaudRate;

// Loads FTD2XX.dll (from the program's folder, else the system folder)
// and looks up all 36 entry points in order.
// Returns 1 when every one was found, 0 at the first that is missing
// (the library then stays loaded and later variables stay null).
int LoadFTD2XXDLL();

// The export names the binding looks up, in its order (a diagnostic report
// lists those a library lacks).
int FTD2XXEntryPointCount();
const char *FTD2XXEntryPointName(int i);
