/*
 * Measures the texts of another running program from inside it, by making that program load a
 * probe DLL and run the probe's entry. MeasureInProcess drives the sequence: it copies the DLL's
 * path into the target, starts LoadLibraryW there, starts MeasureTexts there, reads back the text
 * report and unloads the DLL. ParseReport turns that report into TextFit records, and Describe
 * renders one of them as a line for test output. Failures come back as an empty result with the
 * reason in the caller's error string.
 */
#include "text_fit.h"

#include <psapi.h>

#include <cstdlib>
#include <sstream>

#include "qt_driver.h"
#include "text_fit_report.h"

namespace textfit {

namespace {

// The length -1 makes the conversion include the terminating zero, so n counts it and the final
// resize cuts it off again. A failed conversion gives n = 0 and an empty result.
std::wstring Wide(const std::string &text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// Runs `start(parameter)` in a thread of the process and waits for its end.
bool RunRemote(HANDLE process, LPTHREAD_START_ROUTINE start, void *parameter, DWORD timeoutMs, std::string &error)
{
    // True means only that the thread ended in time. Its exit code is not read, so the caller has
    // to find out for itself whether the remote call succeeded.
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, start, parameter, 0, nullptr);
    if (!thread) {
        error = "CreateRemoteThread failed, error " + std::to_string(GetLastError());
        return false;
    }
    bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    // This closes only our handle: after a timeout the thread itself goes on running in the
    // target.
    CloseHandle(thread);
    if (!ended)
        error = "the thread in the program did not end";
    return ended;
}

// Where the process has the module of this file name.
HMODULE RemoteModule(HANDLE process, const std::wstring &path)
{
    // A thread's exit code has 32 bits and cannot carry a 64-bit module handle, so the base
    // address is looked up here. The comparison takes the full path, ignoring case.
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!K32EnumProcessModules(process, modules, sizeof modules, &bytes))
        return nullptr;
    for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
        wchar_t name[MAX_PATH] = L"";
        if (K32GetModuleFileNameExW(process, modules[i], name, MAX_PATH) && !lstrcmpiW(name, path.c_str()))
            return modules[i];
    }
    return nullptr;
}

int Number(const std::string &field) { return std::atoi(field.c_str()); }

}  // namespace

std::string TextFit::Describe() const
{
    std::ostringstream out;
    out << window << " / " << control << " \"" << text << "\": needs " << need.cx << " x " << need.cy << " px, has "
        << room.cx << " x " << room.cy << "; face " << face << ", charset " << charset
        << (outline == 0 ? ", bitmap" : outline == 1 ? ", TrueType" : ", outline") << ", " << dpi << " dpi, " << missing << " letter(s) without a glyph";
    return out.str();
}

std::vector<TextFit> ParseReport(const std::string &report)
{
    std::vector<TextFit> fits;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at tabs and keeps empty fields, so a missing text doesn't shift the columns after
        // it: "a", tab, tab, "b" gives three fields, the middle one empty.
        std::vector<std::string> f;
        size_t at = 0;
        for (;;) {
            size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        // Field positions are fixed, so a line with any other count is dropped whole.
        if (f.size() != 13)
            continue;
        TextFit fit;
        fit.kind = f[0];
        fit.window = f[1];
        fit.control = f[2];
        fit.text = f[3];
        fit.face = f[4];
        fit.charset = Number(f[5]);
        fit.outline = Number(f[6]);
        fit.dpi = Number(f[7]);
        fit.need = {Number(f[8]), Number(f[9])};
        fit.room = {Number(f[10]), Number(f[11])};
        fit.missing = Number(f[12]);
        fits.push_back(fit);
    }
    return fits;
}

std::vector<TextFit> MeasureInProcess(DWORD pid, const std::string &probePath, std::string &error)
{
    const std::wstring path = Wide(qtd::ToWinePath(probePath));
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (!process) {
        error = "cannot open the program's process, error " + std::to_string(GetLastError());
        return {};
    }
    std::vector<TextFit> fits;
    // Where the probe's entry lies in the program: the same offset in the
    // module as in this process's copy of it.
    HMODULE local = LoadLibraryW(path.c_str());
    FARPROC entry = local ? GetProcAddress(local, "MeasureTexts") : nullptr;
    // The extra character is the terminating zero, which LoadLibraryW needs in the target's copy.
    SIZE_T pathBytes = (path.size() + 1) * sizeof(wchar_t);
    void *remotePath = VirtualAllocEx(process, nullptr, pathBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    void *remoteReport = VirtualAllocEx(process, nullptr, TEXT_FIT_REPORT_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // The address found here is used in the target too, which relies on kernel32.dll lying at the
    // same address in both processes.
    auto loadLibrary = (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW");
    if (!entry) {
        error = "cannot load the probe here: " + probePath;
    } else if (!remotePath || !remoteReport || !WriteProcessMemory(process, remotePath, path.c_str(), pathBytes, nullptr)) {
        error = "cannot write into the program's memory";
    } else if (RunRemote(process, loadLibrary, remotePath, qtd::Stretched(30000), error)) {
        HMODULE remote = RemoteModule(process, path);
        if (!remote) {
            error = "the program did not load the probe";
        } else {
            // For example, with the local module at 0x10000000, the entry at 0x10001230 and the
            // remote module at 0x6A000000, the thread starts at 0x6A001230.
            auto remoteEntry = (LPTHREAD_START_ROUTINE)((char *)remote + ((char *)entry - (char *)local));
            if (RunRemote(process, remoteEntry, remoteReport, qtd::Stretched(30000), error)) {
                std::string report(TEXT_FIT_REPORT_BYTES, '\0');
                SIZE_T got = 0;
                if (ReadProcessMemory(process, remoteReport, &report[0], report.size(), &got)) {
                    // The report ends at its first zero byte; the bound keeps the search within
                    // the bytes actually read.
                    report.resize(strnlen(report.c_str(), got));
                    fits = ParseReport(report);
                    if (fits.empty())
                        error = "the probe found no text: " + report;
                } else {
                    error = "cannot read the report";
                }
            }
            auto freeLibrary = (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FreeLibrary");
            // A failed unload goes into a string of its own, so it can't replace an error already
            // reported or turn a good measurement into a failure.
            std::string ignored;
            RunRemote(process, freeLibrary, remote, qtd::Stretched(30000), ignored);
        }
    }
    if (remotePath)
        VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
    if (remoteReport)
        VirtualFreeEx(process, remoteReport, 0, MEM_RELEASE);
    if (local)
        FreeLibrary(local);
    CloseHandle(process);
    return fits;
}

}  // namespace textfit
