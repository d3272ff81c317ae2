// The program's process seen from outside (see program_process.h).
#include "program_process.h"

#include <winternl.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qt_driver.h"

namespace qtd {

namespace {

std::string Environment(const char *name)
{
    char value[512];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

bool ReadAt(HANDLE process, uint64_t address, void *out, size_t size)
{
    SIZE_T got = 0;
    return address != 0 && ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address)), out,
                                             size, &got) &&
           got == size;
}

// A UNICODE_STRING's text of `length` bytes at `address`.
bool ReadText(HANDLE process, uint64_t address, unsigned length, std::wstring *text)
{
    if (length == 0 || length % 2 != 0 || length > 2 * 32767)
        return false;
    std::vector<wchar_t> buffer(length / 2);
    if (!ReadAt(process, address, buffer.data(), length))
        return false;
    text->assign(buffer.begin(), buffer.end());
    return true;
}

bool NamesProgram(const std::wstring &imagePath, const std::string &exeName)
{
    const std::wstring name = L"\\" + Wide(exeName);
    return imagePath.size() > name.size() &&
           lstrcmpiW(imagePath.c_str() + imagePath.size() - name.size(), name.c_str()) == 0;
}

// Where the records lie in the process parameters (RTL_USER_PROCESS_PARAMETERS)
// of each size of program: the current folder's and the image path's
// UNICODE_STRING, whose text address follows its two lengths.
struct Layout {
    unsigned parametersInPeb;
    unsigned currentFolder, imagePath;
    unsigned textAddressOffset, addressSize;
};
const Layout k64Bit = {0x20, 0x38, 0x60, 8, 8};
const Layout k32Bit = {0x10, 0x24, 0x38, 4, 4};

// Reads the current folder from the process parameters of the PEB at
// `peb`, every address read shifted by `shift` bytes. False when the
// record read there does not name the program.
bool ReadCurrentFolder(HANDLE process, const Layout &layout, uint64_t peb, int64_t shift, const std::string &exeName,
                       std::wstring *folder)
{
    auto address = [&](uint64_t at, uint64_t *value) {
        *value = 0;
        return ReadAt(process, at + shift, value, layout.addressSize);
    };
    auto text = [&](uint64_t record, std::wstring *out) {
        uint16_t length = 0;
        uint64_t buffer = 0;
        return ReadAt(process, record + shift, &length, sizeof length) &&
               address(record + layout.textAddressOffset, &buffer) && ReadText(process, buffer + shift, length, out);
    };
    uint64_t parameters = 0;
    std::wstring imagePath;
    return address(peb + layout.parametersInPeb, &parameters) && text(parameters + layout.imagePath, &imagePath) &&
           NamesProgram(imagePath, exeName) && text(parameters + layout.currentFolder, folder);
}

}  // namespace

std::string ExecutableMachine(const std::string &programPath)
{
    std::string file = ReadFileBytes(ToWinePath(programPath));
    if (file.size() < 0x40)
        return "?";
    unsigned long pe = (unsigned char)file[0x3C] | (unsigned char)file[0x3D] << 8 | (unsigned char)file[0x3E] << 16;
    if (file.size() < pe + 6)
        return "?";
    unsigned machine = (unsigned char)file[pe + 4] | (unsigned char)file[pe + 5] << 8;
    return machine == 0x14C ? "x86" : machine == 0x8664 ? "x64" : "?";
}

std::string X86Runs()
{
    return Environment("QT52804_X86_RUNS");
}

bool RunsEmulated(const std::string &programPath)
{
    return ExecutableMachine(programPath) == "x86" && X86Runs() != "native";
}

std::string CurrentFolderOf(HANDLE process, const std::string &exeName, std::string *why)
{
    typedef LONG(NTAPI * QueryProcess)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    const ULONG kBasicInformation = 0, kWow64Information = 26;
    QueryProcess query = reinterpret_cast<QueryProcess>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG_PTR wow64 = 0;
    BOOL is32Bit = FALSE;
    if (!query || query(process, kBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        query(process, kWow64Information, &wow64, sizeof wow64, nullptr) != 0 || !IsWow64Process(process, &is32Bit)) {
        *why = "the system does not say where the process keeps its records";
        return "";
    }
    const uint64_t peb = reinterpret_cast<uintptr_t>(basic.PebBaseAddress);
    std::wstring folder;
    if (!is32Bit) {
        if (ReadCurrentFolder(process, k64Bit, peb, 0, exeName, &folder))
            return Narrow(folder);
        *why = "the 64-bit process's parameters do not name " + exeName;
        return "";
    }
    // A 32-bit process keeps its own (32-bit) records. Windows gives their
    // address as the process's WOW64 information; Wine says only 1 there,
    // and keeps them one page above the 64-bit PEB it reports.
    const uint64_t page = 0x1000;
    std::vector<uint64_t> pebs;
    if (wow64 > 1)
        pebs.push_back(wow64);
    pebs.push_back(peb + page);
    // Where 32-bit Wine runs under an emulator (QEMU), the process's
    // addresses are the emulated program's, and a reader from outside sees
    // its memory shifted by the emulator's base (measured: one page). The
    // shift is found by trying pages near none, the first whose records
    // name the program counting.
    for (int pages = 0; pages <= 16; pages++) {
        for (int sign : {1, -1}) {
            for (uint64_t candidate : pebs) {
                if (ReadCurrentFolder(process, k32Bit, candidate, sign * pages * (int64_t)page, exeName, &folder))
                    return Narrow(folder);
            }
            if (pages == 0)
                break;
        }
    }
    *why = "no 32-bit process parameters that name " + exeName + " near the PEB";
    return "";
}

}  // namespace qtd
