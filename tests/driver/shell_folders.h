// The user's shell folders (Documents, the desktop) in the tests' Wine
// prefix, which the program and the tests share: what the system answers
// for each, and a redirect of one to a folder of a test's own, as Windows
// lets a user move them ("User Shell Folders"), put back afterwards.
// Wine links these folders to the Linux home folder of whoever runs the
// tests, where no test may write: a test whose program writes there (the
// copies of locks' tables in Documents, the report on the desktop) gives
// the folder one of its own.
#pragma once

#include <windows.h>

#include <string>

namespace qtd {

// The folder as the program asks for it (SHGetFolderPath), a Wine path in
// code page 1250; "" when the system cannot say. CSIDL_PERSONAL (the
// user's Documents) or CSIDL_DESKTOPDIRECTORY.
std::string ShellFolder(int csidl);

class ShellFolderRedirect {
public:
    // "Personal" (Documents) or "Desktop": the value's name.
    explicit ShellFolderRedirect(const char *valueName, const char *wineDefault);
    ~ShellFolderRedirect() { PutBack(); }
    ShellFolderRedirect(const ShellFolderRedirect &) = delete;
    ShellFolderRedirect &operator=(const ShellFolderRedirect &) = delete;

    // Points the folder at `folder` (a Wine path). A value an interrupted
    // run left pointing into the tests' work folder is put back as Wine
    // made it.
    bool To(const std::string &folder);
    void PutBack();

private:
    const char *valueName_;
    const char *wineDefault_;
    bool saved_ = false, had_ = false;
    DWORD type_ = REG_SZ;
    std::string value_;
};

// The two the tests redirect.
struct Documents : ShellFolderRedirect {
    Documents() : ShellFolderRedirect("Personal", "%USERPROFILE%\\Documents") {}
};
struct Desktop : ShellFolderRedirect {
    Desktop() : ShellFolderRedirect("Desktop", "%USERPROFILE%\\Desktop") {}
};

}  // namespace qtd
