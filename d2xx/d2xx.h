// Our own declarations of the USB-serial driver library's types and entry
// points (FTD2XX.dll) and of the chip-ID library's one entry point
// (FTChipID.dll), written from their publicly documented signatures.
// Both libraries are loaded at run time; nothing here is linked.
#pragma once

#include <windows.h>

typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;
typedef ULONG FT_DEVICE;

// Status words: 0 is success, anything else a failure.
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
constexpr FT_STATUS FT_OTHER_ERROR = 18;

// Device types in the driver's list: the FT232R and the FT245R are both 5.
constexpr FT_DEVICE FT_DEVICE_232R = 5;
// Flags of a device in the driver's list: bit 0, open.
constexpr ULONG FT_FLAGS_OPENED = 1;

// FT_Purge mask bits.
#define FT_PURGE_RX 1
#define FT_PURGE_TX 2

// One entry of the driver's device list, as the driver lays it out:
// 100 bytes in a 32-bit program, 104 in a 64-bit one (the handle is a pointer).
typedef struct _ft_device_list_info_node {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

#ifdef _WIN64
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 104, "device node is 104 bytes on x64");
#else
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 100, "device node is 100 bytes on x86");
#endif

// Function-pointer types of the 36 driver entry points we bind, in lookup order.
typedef FT_STATUS(WINAPI *PtrToGetDeviceInfoList)(FT_DEVICE_LIST_INFO_NODE *pDest, LPDWORD lpdwNumDevs);
typedef FT_STATUS(WINAPI *PtrToGetDeviceInfoDetail)(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType,
                                                    LPDWORD lpdwID, LPDWORD lpdwLocId, LPVOID lpSerialNumber,
                                                    LPVOID lpDescription, FT_HANDLE *pftHandle);
typedef FT_STATUS(WINAPI *PtrToCreateDeviceInfoList)(LPDWORD lpdwNumDevs);
typedef FT_STATUS(WINAPI *PtrToListDevices)(PVOID pArg1, PVOID pArg2, DWORD Flags);
typedef FT_STATUS(WINAPI *PtrToWrite)(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                                      LPDWORD lpdwBytesWritten);
typedef FT_STATUS(WINAPI *PtrToRead)(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                                     LPDWORD lpdwBytesReturned);
typedef FT_STATUS(WINAPI *PtrToOpen)(int deviceNumber, FT_HANDLE *pHandle);
typedef FT_STATUS(WINAPI *PtrToOpenEx)(PVOID pArg1, DWORD Flags, FT_HANDLE *pHandle);
typedef FT_STATUS(WINAPI *PtrToClose)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToResetDevice)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToPurge)(FT_HANDLE ftHandle, ULONG Mask);
typedef FT_STATUS(WINAPI *PtrToSetTimeouts)(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout);
typedef FT_STATUS(WINAPI *PtrToGetQueueStatus)(FT_HANDLE ftHandle, DWORD *dwRxBytes);
typedef FT_STATUS(WINAPI *PtrToSetDtr)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToClrDtr)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToSetRts)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToClrRts)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToGetModemStatus)(FT_HANDLE ftHandle, ULONG *pModemStatus);
typedef FT_STATUS(WINAPI *PtrToSetChars)(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled,
                                         UCHAR ErrorChar, UCHAR ErrorCharEnabled);
typedef FT_STATUS(WINAPI *PtrToSetLatencyTimer)(FT_HANDLE ftHandle, UCHAR ucLatency);
typedef FT_STATUS(WINAPI *PtrToGetLatencyTimer)(FT_HANDLE ftHandle, PUCHAR pucLatency);
typedef FT_STATUS(WINAPI *PtrToSetDataCharacteristics)(FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits,
                                                       UCHAR Parity);
typedef FT_STATUS(WINAPI *PtrToSetFlowControl)(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar,
                                               UCHAR XoffChar);
typedef FT_STATUS(WINAPI *PtrToSetBreakOn)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToSetBreakOff)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToResetPort)(FT_HANDLE ftHandle);
typedef FT_STATUS(WINAPI *PtrToGetDeviceInfo)(FT_HANDLE ftHandle, FT_DEVICE *lpftDevice, LPDWORD lpdwID,
                                              PCHAR SerialNumber, PCHAR Description, LPVOID Dummy);
typedef FT_STATUS(WINAPI *PtrToEE_UASize)(FT_HANDLE ftHandle, LPDWORD lpdwSize);
typedef FT_STATUS(WINAPI *PtrToEE_UARead)(FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen,
                                          LPDWORD lpdwBytesRead);
typedef FT_STATUS(WINAPI *PtrToEE_UAWrite)(FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen);
typedef FT_STATUS(WINAPI *PtrToSetBitMode)(FT_HANDLE ftHandle, UCHAR ucMask, UCHAR ucEnable);
typedef FT_STATUS(WINAPI *PtrToGetBitMode)(FT_HANDLE ftHandle, PUCHAR pucMode);
typedef FT_STATUS(WINAPI *PtrToSetEventNotification)(FT_HANDLE ftHandle, DWORD Mask, PVOID Param);
typedef FT_STATUS(WINAPI *PtrToGetStatus)(FT_HANDLE ftHandle, DWORD *dwRxBytes, DWORD *dwTxBytes,
                                          DWORD *dwEventDWord);
typedef FT_STATUS(WINAPI *PtrToGetEventStatus)(FT_HANDLE ftHandle, DWORD *dwEventDWord);
typedef FT_STATUS(WINAPI *PtrToSetBaudRate)(FT_HANDLE ftHandle, ULONG BaudRate);

// Not bound by the program; our chip-ID library reads the chip's EEPROM with it.
typedef FT_STATUS(WINAPI *PtrToReadEE)(FT_HANDLE ftHandle, DWORD dwWordOffset, LPWORD lpwValue);

// The chip-ID library: the chip ID of the device at an index of the driver's
// list (the program's one call), or of a device the caller has open.
typedef unsigned long FTID_STATUS;
typedef FTID_STATUS(WINAPI *PtrToFTID_GetDeviceChipID)(unsigned long DeviceIndex, unsigned long *lpChipIdBuffer);
typedef FTID_STATUS(WINAPI *PtrToFTID_GetChipIDFromHandle)(FT_HANDLE Handle, unsigned long *lpChipIdBuffer);

// Its status words: 1 to 6 as the driver's, and two of its own.
constexpr FTID_STATUS FTID_SUCCESS = 0;
constexpr FTID_STATUS FTID_INVALID_HANDLE = 1;
constexpr FTID_STATUS FTID_DEVICE_NOT_FOUND = 2;
constexpr FTID_STATUS FTID_DEVICE_NOT_OPENED = 3;
constexpr FTID_STATUS FTID_IO_ERROR = 4;
constexpr FTID_STATUS FTID_INSUFFICIENT_RESOURCES = 5;
constexpr FTID_STATUS FTID_INVALID_PARAMETER = 6;
constexpr FTID_STATUS FTID_BUFFER_SIZE_TOO_SMALL = 20;
constexpr FTID_STATUS FTID_PASSED_NULL_POINTER = 21;
