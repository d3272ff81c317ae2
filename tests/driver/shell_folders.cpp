#include "shell_folders.h"

#include <shlobj.h>

#include "qt_driver.h"

namespace qtd {

static const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string ShellFolder(int csidl)
{
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder) != S_OK)
        return "";
    return Narrow(folder);
}

ShellFolderRedirect::ShellFolderRedirect(const char *valueName, const char *wineDefault)
    : valueName_(valueName), wineDefault_(wineDefault)
{
}

bool ShellFolderRedirect::To(const std::string &folder)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    if (!saved_) {
        BYTE value[2048];
        DWORD size = sizeof value;
        had_ = RegQueryValueExA(key, valueName_, nullptr, &type_, value, &size) == ERROR_SUCCESS;
        value_.assign((const char *)value, had_ ? size : 0);
        std::string workRoot = WorkDirFor("");
        while (!workRoot.empty() && workRoot.back() == '\\')
            workRoot.pop_back();
        if (!had_ || value_.find(workRoot) != std::string::npos) {
            had_ = true;
            type_ = REG_EXPAND_SZ;
            value_ = std::string(wineDefault_, lstrlenA(wineDefault_) + 1);
        }
        saved_ = true;
    }
    // In UTF-16: the folder may have letters the ANSI code page lacks.
    std::wstring wide = Wide(folder);
    bool set = RegSetValueExW(key, Wide(valueName_).c_str(), 0, REG_SZ, (const BYTE *)wide.c_str(),
                              (DWORD)((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

void ShellFolderRedirect::PutBack()
{
    HKEY key;
    if (!saved_ || RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (had_)
        RegSetValueExA(key, valueName_, 0, type_, (const BYTE *)value_.data(), (DWORD)value_.size());
    else
        RegDeleteValueA(key, valueName_);
    RegCloseKey(key);
    saved_ = false;
}

}  // namespace qtd
