#include "table_source.h"

#include <cstdio>

#include "gui.h"
#include "polish_text.h"

void ShowNoTableSource()
{
    SetPolishWindowText(hTableSource, "Dane w programie: brak");
}

// The file's name with its extension, without its folder.
static const wchar_t *FileNameOf(const wchar_t *path)
{
    const wchar_t *name = path;
    for (const wchar_t *c = path; *c; c++)
        if (*c == L'\\' || *c == L'/')
            name = c + 1;
    return name;
}

void ShowFileAsTableSource(const wchar_t *path, bool withoutLastByte)
{
    SetPolishWindowTextWith(hTableSource, "Dane w programie: plik ", FileNameOf(path),
                            withoutLastByte ? " (bez ostatniego bajtu klucza 50)" : "");
}

void ShowLockAsTableSource(const SYSTEMTIME &readAt)
{
    char text[80];
    std::snprintf(text, sizeof(text), "Dane w programie: odczytane z zamka %02u.%02u.%04u %02u:%02u:%02u",
                  readAt.wDay, readAt.wMonth, readAt.wYear, readAt.wHour, readAt.wMinute, readAt.wSecond);
    SetPolishWindowText(hTableSource, text);
}
