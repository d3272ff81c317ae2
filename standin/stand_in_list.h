// What both stand-in libraries answer alike to the driver's FT_ListDevices,
// and how they fill the driver's fixed text fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d2xx.h"

// What FT_ListDevices is asked for (its flags).
const DWORD LIST_NUMBER_ONLY = 0x80000000, LIST_BY_INDEX = 0x40000000, LIST_ALL = 0x20000000;

// LIST_NUMBER_ONLY: `count` into the DWORD `arg1` points at; FT_OK, or
// FT_INVALID_PARAMETER when it points at nothing.
inline FT_STATUS stand_in_list_count(PVOID arg1, DWORD count) {
    if (!arg1) return FT_INVALID_PARAMETER;
    *(DWORD *)arg1 = count;
    return FT_OK;
}

// LIST_BY_INDEX: the index `arg1` carries, into *index; FT_OK when it is
// below `count` and `arg2` is a place for the answer, else
// FT_DEVICE_NOT_FOUND or FT_INVALID_PARAMETER.
inline FT_STATUS stand_in_list_index(PVOID arg1, PVOID arg2, DWORD count, DWORD *index) {
    *index = (DWORD)(uintptr_t)arg1;
    if (*index >= count) return FT_DEVICE_NOT_FOUND;
    if (!arg2) return FT_INVALID_PARAMETER;
    return FT_OK;
}

// `text` into a field of `size` bytes, cut to fit and always ended; nothing
// when there is no field.
inline void stand_in_copy_text(void *field, size_t size, const char *text) {
    if (!field) return;
    size_t length = strlen(text);
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(field, text, n);
    ((char *)field)[n] = '\0';
}
