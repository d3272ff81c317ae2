// The copies of locks' tables that a write keeps before it changes a lock:
// the one way back when the wrong table went in. Each is a key file of its
// own, as "Zapisz dane do pliku" saves a table read from a lock, named by
// the time of the read, in the folder "Kopie zamków". Nothing here asks or
// shows anything: the caller tells the user.
#pragma once

#include <windows.h>

#include <cstddef>

// Room for a copy's or its folder's path, in characters.
const std::size_t COPY_PATH_ROOM = 1024;

// The folder the copies go to, full path without a separator at its end:
// "<Documents>\QT52804\Kopie zamków", or the demo's own (lock_copies.cpp
// says how the demo is told). False when no folder can be named.
bool LockCopiesFolder(wchar_t *folder, std::size_t room);

// Keeps the lock's 250 table bytes as a copy named by `readAt` (local
// time), making its folders where they are missing. True with the copy's
// full path in `path` once every byte is on disk; false when the folder
// cannot be made or the file cannot be written whole (no part of it is
// left then).
bool KeepLockCopy(const unsigned char *lockTable, const SYSTEMTIME &readAt, wchar_t *path, std::size_t room);

// How many files the folder holds (its copies); -1 when it is not there.
int CountFilesIn(const wchar_t *folder);
