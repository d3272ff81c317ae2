// The entry points of the driver library (FTD2XX.dll) and of the chip-ID
// library (FTChipID.dll) as their maker documents them, each with the calling
// convention it has on 32-bit Windows: __stdcall (WINAPI). Written out again
// here, apart from the binding's types in d2xx.h, so that both the binding
// (d2xx_convention_check.cpp) and our stand-in libraries (d2xx_exports_check.h)
// can be compared with them. On i686 GCC makes the convention part of a
// function's type, so a type that lost its WINAPI no longer compares equal;
// x64 has a single convention and the comparison there checks the parameters only.
#pragma once

#include "d2xx.h"

namespace d2xx_published {

typedef FT_STATUS __stdcall FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *pDest, LPDWORD lpdwNumDevs);
typedef FT_STATUS __stdcall FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType,
                                                   LPDWORD lpdwID, LPDWORD lpdwLocId, LPVOID pcSerialNumber,
                                                   LPVOID pcDescription, FT_HANDLE *ftHandle);
typedef FT_STATUS __stdcall FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs);
typedef FT_STATUS __stdcall FT_ListDevices(PVOID pvArg1, PVOID pvArg2, DWORD dwFlags);
typedef FT_STATUS __stdcall FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                                     LPDWORD lpdwBytesWritten);
typedef FT_STATUS __stdcall FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                                    LPDWORD lpdwBytesReturned);
typedef FT_STATUS __stdcall FT_Open(int iDevice, FT_HANDLE *ftHandle);
typedef FT_STATUS __stdcall FT_OpenEx(PVOID pvArg1, DWORD dwFlags, FT_HANDLE *ftHandle);
typedef FT_STATUS __stdcall FT_Close(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_ResetDevice(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_Purge(FT_HANDLE ftHandle, DWORD dwMask);
typedef FT_STATUS __stdcall FT_SetTimeouts(FT_HANDLE ftHandle, DWORD dwReadTimeout, DWORD dwWriteTimeout);
typedef FT_STATUS __stdcall FT_GetQueueStatus(FT_HANDLE ftHandle, LPDWORD lpdwAmountInRxQueue);
typedef FT_STATUS __stdcall FT_SetDtr(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_ClrDtr(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_SetRts(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_ClrRts(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_GetModemStatus(FT_HANDLE ftHandle, LPDWORD lpdwModemStatus);
typedef FT_STATUS __stdcall FT_SetChars(FT_HANDLE ftHandle, UCHAR uEventCh, UCHAR uEventChEn, UCHAR uErrorCh,
                                        UCHAR uErrorChEn);
typedef FT_STATUS __stdcall FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucTimer);
typedef FT_STATUS __stdcall FT_GetLatencyTimer(FT_HANDLE ftHandle, PUCHAR pucTimer);
typedef FT_STATUS __stdcall FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR uWordLength, UCHAR uStopBits,
                                                      UCHAR uParity);
typedef FT_STATUS __stdcall FT_SetFlowControl(FT_HANDLE ftHandle, USHORT usFlowControl, UCHAR uXon, UCHAR uXoff);
typedef FT_STATUS __stdcall FT_SetBreakOn(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_SetBreakOff(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_ResetPort(FT_HANDLE ftHandle);
typedef FT_STATUS __stdcall FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE *pftType, LPDWORD lpdwID,
                                             PCHAR pcSerialNumber, PCHAR pcDescription, PVOID pvDummy);
typedef FT_STATUS __stdcall FT_EE_UASize(FT_HANDLE ftHandle, LPDWORD lpdwSize);
typedef FT_STATUS __stdcall FT_EE_UARead(FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen,
                                         LPDWORD lpdwBytesRead);
typedef FT_STATUS __stdcall FT_EE_UAWrite(FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen);
typedef FT_STATUS __stdcall FT_SetBitMode(FT_HANDLE ftHandle, UCHAR ucMask, UCHAR ucMode);
typedef FT_STATUS __stdcall FT_GetBitMode(FT_HANDLE ftHandle, PUCHAR pucMode);
typedef FT_STATUS __stdcall FT_SetEventNotification(FT_HANDLE ftHandle, DWORD dwEventMask, PVOID pvArg);
typedef FT_STATUS __stdcall FT_GetStatus(FT_HANDLE ftHandle, LPDWORD lpdwAmountInRxQueue,
                                         LPDWORD lpdwAmountInTxQueue, LPDWORD lpdwEventStatus);
typedef FT_STATUS __stdcall FT_GetEventStatus(FT_HANDLE ftHandle, LPDWORD lpdwEventStatus);
typedef FT_STATUS __stdcall FT_SetBaudRate(FT_HANDLE ftHandle, DWORD dwBaudRate);
typedef FT_STATUS __stdcall FT_ReadEE(FT_HANDLE ftHandle, DWORD dwWordOffset, LPWORD lpwValue);

// The chip-ID library.
typedef FTID_STATUS __stdcall FTID_GetDeviceChipID(DWORD DeviceIndex, DWORD *lpChipIdBuffer);
typedef FTID_STATUS __stdcall FTID_GetChipIDFromHandle(FT_HANDLE Handle, DWORD *lpChipIdBuffer);

}  // namespace d2xx_published
