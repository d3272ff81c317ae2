// Files and folders named in UTF-16, for the unit tests that write real
// files (whole-file replacement, the copies of locks' tables). A folder may
// be given with or without its separator at the end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wide_files {

inline std::wstring WithSeparator(const std::wstring &folder)
{
    return folder.empty() || folder.back() == L'\\' ? folder : folder + L"\\";
}

// Removes a folder and everything in it.
inline void RemoveTree(const std::wstring &folder)
{
    const std::wstring dir = WithSeparator(folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(dir + name);
            else
                DeleteFileW((dir + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

// The names of the files (not folders) in a folder, in the system's order.
inline std::vector<std::wstring> FileNames(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((WithSeparator(folder) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A whole file; empty when it cannot be read.
inline std::vector<unsigned char> FileBytes(const std::wstring &path)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

}  // namespace wide_files
