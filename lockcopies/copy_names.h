// The names of the copies of locks' tables: the local time of the read that
// took the copy, so that a later copy never takes an earlier one's place.
#pragma once

#include <windows.h>

#include <cstddef>

// "2026-12-15 14-03-27.dat" for number 1, "2026-12-15 14-03-27 (2).dat" for
// 2 and so on (another copy taken within the same second). False when it
// does not fit `room` characters (with the zero).
bool CopyFileName(const SYSTEMTIME &readAt, int number, wchar_t *name, std::size_t room);
