// Real input through xdotool (see real_input.h).
#include "real_input.h"

#include <cstdlib>
#include <vector>

#include "lock_model.h"

namespace qtd {

bool RealInput(const std::string &arguments, std::string *why, DWORD timeoutMs)
{
    static int runs = 0;
    std::string dir = WorkDirFor("real-input");
    if (dir.empty() || !MakeFolders(dir)) {
        *why = "no folder for xdotool's exit status";
        return false;
    }
    std::string status = JoinPath(dir, "status-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs));
    DeleteFileA(status.c_str());
    std::string command = "/bin/sh -c \"xdotool " + arguments + "; echo $? > '" + ToUnixPath(status) + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        *why = "cannot start /bin/sh (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    std::string code;
    if (!WaitUntil([&] {
            code = ReadFileBytes(status);
            return !code.empty() && code.back() == '\n';
        }, timeoutMs)) {
        *why = "xdotool " + arguments + " did not end (is the package xdotool installed? scripts/setup installs it)";
        return false;
    }
    if (std::atoi(code.c_str()) != 0) {
        *why = "xdotool " + arguments + " failed with " + code;
        return false;
    }
    return true;
}

std::string ScreenCentre(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return std::to_string((rect.left + rect.right) / 2) + " " + std::to_string((rect.top + rect.bottom) / 2);
}

}  // namespace qtd
