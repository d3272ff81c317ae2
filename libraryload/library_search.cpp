#include "library_search.h"

#include "entry_point.h"

void KeepCurrentFolderOutOfLibrarySearch()
{
    SetDllDirectoryA("");
    // Where the system has it (Windows 8, or 7 with its loader update), also
    // limit the default search to safe folders; some loaders still take the
    // current folder after an empty library directory.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    SetDefaultDllDirectoriesFn setDefault =
        EntryPoint<SetDefaultDllDirectoriesFn>(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
