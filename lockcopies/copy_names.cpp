#include "copy_names.h"

#include <cstdio>

bool CopyFileName(const SYSTEMTIME &readAt, int number, wchar_t *name, std::size_t room)
{
    char text[64];
    int length = number <= 1
        ? std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u-%02u-%02u.dat", readAt.wYear, readAt.wMonth,
                        readAt.wDay, readAt.wHour, readAt.wMinute, readAt.wSecond)
        : std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u-%02u-%02u (%d).dat", readAt.wYear, readAt.wMonth,
                        readAt.wDay, readAt.wHour, readAt.wMinute, readAt.wSecond, number);
    if (length < 0 || (std::size_t)length + 1 > room)
        return false;
    // Digits, blanks, dashes and brackets only: the same in every code page.
    for (int i = 0; i <= length; i++)
        name[i] = (wchar_t)(unsigned char)text[i];
    return true;
}
