#include "FTD2XXMODULE.h"

#include "library_search.h"

HMODULE ftModule;
FT_HANDLE ftHandle;
FT_STATUS ftStatus;

PtrToGetDeviceInfoList ft_GetDeviceInfoList;
PtrToGetDeviceInfoDetail ft_GetDeviceInfoDetail;
PtrToCreateDeviceInfoList ft_CreateDeviceInfoList;
PtrToListDevices ft_ListDevices;
PtrToWrite ft_Write;
PtrToRead ft_Read;
PtrToOpen ft_Open;
PtrToOpenEx ft_OpenEx;
PtrToClose ft_Close;
PtrToResetDevice ft_ResetDevice;
PtrToPurge ft_Purge;
PtrToSetTimeouts ft_SetTimeouts;
PtrToGetQueueStatus ft_GetQueueStatus;
PtrToSetDtr ft_SetDtr;
PtrToClrDtr ft_ClrDtr;
PtrToSetRts ft_SetRts;
PtrToClrRts ft_ClrRts;
PtrToGetModemStatus ft_GetModemStatus;
PtrToSetChars ft_SetChars;
PtrToSetLatencyTimer ft_SetLatencyTimer;
PtrToGetLatencyTimer ft_GetLatencyTimer;
PtrToSetDataCharacteristics ft_SetDataCharacteristics;
PtrToSetFlowControl ft_SetFlowControl;
PtrToSetBreakOn ft_SetBreakOn;
PtrToSetBreakOff ft_SetBreakOff;
PtrToResetPort ft_ResetPort;
PtrToGetDeviceInfo ft_GetDeviceInfo;
PtrToEE_UASize ft_EE_UASize;
PtrToEE_UARead ft_EE_UARead;
PtrToEE_UAWrite ft_EE_UAWrite;
PtrToSetBitMode ft_SetBitMode;
PtrToGetBitMode ft_GetBitMode;
PtrToSetEventNotification ft_SetEventNotification;
PtrToGetStatus ft_GetStatus;
PtrToGetEventStatus ft_GetEventStatus;
PtrToSetBaudRate ft_SetBaudRate;

namespace {

struct EntryPoint {
    const char *exportName;
    FARPROC *variable;
};

#define ENTRY(name, var) {name, reinterpret_cast<FARPROC *>(&var)}

// The lookup order matters: the first missing name ends the binding.
const EntryPoint entryPoints[] = {
    ENTRY("FT_GetDeviceInfoList", ft_GetDeviceInfoList),
    ENTRY("FT_GetDeviceInfoDetail", ft_GetDeviceInfoDetail),
    ENTRY("FT_CreateDeviceInfoList", ft_CreateDeviceInfoList),
    ENTRY("FT_ListDevices", ft_ListDevices),
    ENTRY("FT_Write", ft_Write),
    ENTRY("FT_Read", ft_Read),
    ENTRY("FT_Open", ft_Open),
    ENTRY("FT_OpenEx", ft_OpenEx),
    ENTRY("FT_Close", ft_Close),
    ENTRY("FT_ResetDevice", ft_ResetDevice),
    ENTRY("FT_Purge", ft_Purge),
    ENTRY("FT_SetTimeouts", ft_SetTimeouts),
    ENTRY("FT_GetQueueStatus", ft_GetQueueStatus),
    ENTRY("FT_SetDtr", ft_SetDtr),
    ENTRY("FT_ClrDtr", ft_ClrDtr),
    ENTRY("FT_SetRts", ft_SetRts),
    ENTRY("FT_ClrRts", ft_ClrRts),
    ENTRY("FT_GetModemStatus", ft_GetModemStatus),
    ENTRY("FT_SetChars", ft_SetChars),
    ENTRY("FT_SetLatencyTimer", ft_SetLatencyTimer),
    ENTRY("FT_GetLatencyTimer", ft_GetLatencyTimer),
    ENTRY("FT_SetDataCharacteristics", ft_SetDataCharacteristics),
    ENTRY("FT_SetFlowControl", ft_SetFlowControl),
    ENTRY("FT_SetBreakOn", ft_SetBreakOn),
    ENTRY("FT_SetBreakOff", ft_SetBreakOff),
    ENTRY("FT_ResetPort", ft_ResetPort),
    ENTRY("FT_GetDeviceInfo", ft_GetDeviceInfo),
    ENTRY("FT_EE_UASize", ft_EE_UASize),
    ENTRY("FT_EE_UARead", ft_EE_UARead),
    ENTRY("FT_EE_UAWrite", ft_EE_UAWrite),
    ENTRY("FT_SetBitMode", ft_SetBitMode),
    ENTRY("FT_GetBitMode", ft_GetBitMode),
    ENTRY("FT_SetEventNotification", ft_SetEventNotification),
    ENTRY("FT_GetStatus", ft_GetStatus),
    ENTRY("FT_GetEventStatus", ft_GetEventStatus),
    ENTRY("FT_SetBaudRate", ft_SetBaudRate),
};

#undef ENTRY

static_assert(sizeof(entryPoints) / sizeof(entryPoints[0]) == 36, "the driver binding needs 36 entry points");

} // namespace

int LoadFTD2XXDLL()
{
    ftModule = LoadLibraryOfProgram(L"FTD2XX.dll");
    if (ftModule == NULL)
        return 0;
    for (const EntryPoint &entry : entryPoints) {
        *entry.variable = GetProcAddress(ftModule, entry.exportName);
        if (*entry.variable == NULL)
            return 0;
    }
    return 1;
}

int FTD2XXEntryPointCount()
{
    return (int)(sizeof(entryPoints) / sizeof(entryPoints[0]));
}

const char *FTD2XXEntryPointName(int i)
{
    return entryPoints[i].exportName;
}
