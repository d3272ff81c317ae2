// The line above the view that says where the program's table came from:
// a file (by its name), a lock (by the time of the read), or nothing yet.
// Only what replaces the table changes it; a save, a comparison, a write or
// a read that ended early leave it as it was.
#pragma once

#include <windows.h>

void ShowNoTableSource();
// A key file loaded whole, or one of the earlier format (which lacks key 50's last byte).
void ShowFileAsTableSource(const wchar_t *path, bool withoutLastByte);
// A whole table read from a lock at this local time.
void ShowLockAsTableSource(const SYSTEMTIME &readAt);
