#include "report_gather.h"

#include <cstdlib>
#include <cstring>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "com_ports.h"
#include "entry_point.h"
#include "lock_copies.h"
#include "version_resource.h"

namespace {

// ---------------------------------------------------------------- the program

// RtlGetVersion tells the true version, where GetVersionEx answers as the
// manifest allows.
void WindowsVersion(ProgramFacts *program)
{
    typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    RtlGetVersionFunction getVersion = EntryPoint<RtlGetVersionFunction>(ntdll, "RtlGetVersion");
    OSVERSIONINFOW version;
    std::memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    if (getVersion == NULL || getVersion(&version) != 0)
        return;
    program->windowsKnown = true;
    program->windowsMajor = version.dwMajorVersion;
    program->windowsMinor = version.dwMinorVersion;
    program->windowsBuild = version.dwBuildNumber;
    lstrcpynW(program->servicePack, version.szCSDVersion, sizeof(program->servicePack) / sizeof(wchar_t));
}

// Wine's ntdll says which Wine it is; Windows' has no such function.
void WineVersion(ProgramFacts *program)
{
    typedef const char *(__cdecl * WineVersionFunction)(void);
    typedef void(__cdecl * WineHostFunction)(const char **, const char **);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    WineVersionFunction version = EntryPoint<WineVersionFunction>(ntdll, "wine_get_version");
    if (version != NULL && version() != NULL)
        lstrcpynA(program->wineVersion, version(), sizeof(program->wineVersion));
    WineHostFunction host = EntryPoint<WineHostFunction>(ntdll, "wine_get_host_version");
    const char *system = NULL, *release = NULL;
    if (host != NULL)
        host(&system, &release);
    if (system != NULL && release != NULL) {
        lstrcpynA(program->wineHost, system, sizeof(program->wineHost));
        int length = lstrlenA(program->wineHost);
        lstrcpynA(program->wineHost + length, " ", (int)sizeof(program->wineHost) - length);
        length = lstrlenA(program->wineHost);
        lstrcpynA(program->wineHost + length, release, (int)sizeof(program->wineHost) - length);
    }
}

int WindowsIs64Bit()
{
#ifdef _WIN64
    return 1;
#else
    // IsWow64Process came with XP SP2: looked up, as the program runs on XP SP3.
    typedef BOOL(WINAPI * IsWow64Function)(HANDLE, PBOOL);
    IsWow64Function isWow64 = EntryPoint<IsWow64Function>(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    if (isWow64 == NULL || !isWow64(GetCurrentProcess(), &wow64))
        return -1;
    return wow64 ? 1 : 0;
#endif
}

int ScreenDpi()
{
    HDC screen = GetDC(NULL);
    if (screen == NULL)
        return 0;
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(NULL, screen);
    return dpi;
}

void GatherProgram(ProgramFacts *program)
{
    wchar_t path[REPORT_PATH_ROOM];
    DWORD length = GetModuleFileNameW(NULL, path, REPORT_PATH_ROOM);
    if (length > 0 && length < REPORT_PATH_ROOM)
        ReadVersionResource(path, &program->version);
#ifdef _WIN64
    program->architecture = "x64";
#else
    program->architecture = "x86";
#endif
    program->onWow64 = WindowsIs64Bit();
    WindowsVersion(program);
    WineVersion(program);
    program->ansiCodePage = GetACP();
    program->oemCodePage = GetOEMCP();
    program->dpi = ScreenDpi();
}

// ---------------------------------------------------------------- the libraries

void GatherLibrary(LibraryFacts *library, const char *fileName, HMODULE module)
{
    library->fileName = fileName;
    library->loaded = module != NULL;
    if (module == NULL)
        return;
    DWORD length = GetModuleFileNameW(module, library->path, REPORT_PATH_ROOM);
    if (length == 0 || length >= REPORT_PATH_ROOM)
        library->path[0] = L'\0';
    else
        ReadVersionResource(library->path, &library->version);
}

void NoteIfMissing(LibraryFacts *library, HMODULE module, const char *name)
{
    if (GetProcAddress(module, name) == NULL && library->missingCount < REPORT_MAX_MISSING)
        library->missing[library->missingCount++] = name;
}

// Every name the binding looks up, and FT_ReadEE, through which the chip ID is read.
void GatherDriver(LibraryFacts *library)
{
    GatherLibrary(library, "FTD2XX.dll", ftModule);
    if (ftModule == NULL)
        return;
    for (int i = 0; i < FTD2XXEntryPointCount(); i++)
        NoteIfMissing(library, ftModule, FTD2XXEntryPointName(i));
    NoteIfMissing(library, ftModule, "FT_ReadEE");
}

// Our chip-ID library's version resource names our program's maker.
const wchar_t OUR_COMPANY[] = L"QT52804";

void GatherChipIdLibrary(LibraryFacts *library)
{
    GatherLibrary(library, "FTChipID.dll", ftidModule);
    if (ftidModule == NULL)
        return;
    NoteIfMissing(library, ftidModule, FTCHIPID_ENTRY_POINT);
    library->owner = lstrcmpW(library->version.company, OUR_COMPANY) == 0 ? OWNER_OURS : OWNER_OTHER;
}

// ---------------------------------------------------------------- the interfaces and ports

struct InterfaceArray {
    InterfaceDetails *items;
    size_t count;
    size_t room;
};

void KeepInterface(const InterfaceDetails &details, void *context)
{
    InterfaceArray *array = static_cast<InterfaceArray *>(context);
    if (array->count == array->room) {
        size_t room = array->room ? array->room * 2 : 8;
        InterfaceDetails *larger =
            static_cast<InterfaceDetails *>(std::realloc(array->items, room * sizeof(InterfaceDetails)));
        if (larger == NULL)
            return;
        array->items = larger;
        array->room = room;
    }
    array->items[array->count++] = details;
}

void GatherPorts(ReportFacts *facts)
{
    PortList list = bridge_list_system_ports();
    PortFacts *ports = list.count ? static_cast<PortFacts *>(std::calloc(list.count, sizeof(PortFacts))) : NULL;
    if (ports != NULL) {
        for (size_t i = 0; i < list.count; i++) {
            lstrcpynA(ports[i].name, list.ports[i].name, sizeof(ports[i].name));
            // The system gives the description in its ANSI code page.
            MultiByteToWideChar(CP_ACP, 0, list.ports[i].description, -1, ports[i].description,
                                sizeof(ports[i].description) / sizeof(wchar_t));
            ports[i].description[sizeof(ports[i].description) / sizeof(wchar_t) - 1] = L'\0';
        }
        facts->ports = ports;
        facts->portCount = list.count;
    }
    bridge_free_ports(list);
}

}  // namespace

void GatherReportFacts(ReportFacts *facts)
{
    std::memset(facts, 0, sizeof(*facts));
    GatherProgram(&facts->program);
    GatherDriver(&facts->driver);
    GatherChipIdLibrary(&facts->chipId);
    InterfaceArray interfaces = {NULL, 0, 0};
    const InterfaceDetailsReceiver keep = {KeepInterface, &interfaces};
    facts->listing = ListInterfaceDetails(keep);
    facts->interfaces = interfaces.items;
    facts->interfaceCount = interfaces.count;
    GatherPorts(facts);
    facts->exchange = LastLockExchange();
    facts->copies.folderKnown = LockCopiesFolder(facts->copies.folder, REPORT_PATH_ROOM);
    facts->copies.files = facts->copies.folderKnown ? CountFilesIn(facts->copies.folder) : -1;
}

void FreeReportFacts(ReportFacts *facts)
{
    std::free(const_cast<InterfaceDetails *>(facts->interfaces));
    std::free(const_cast<PortFacts *>(facts->ports));
    facts->interfaces = NULL;
    facts->ports = NULL;
    facts->interfaceCount = facts->portCount = 0;
}
