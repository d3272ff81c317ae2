#include "report_command_line.h"

#include <cwctype>

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The program's name ends at the next quote when it begins with one, else
// at a blank; no escapes there.
const wchar_t *SkipProgramName(const wchar_t *p)
{
    if (*p == L'"') {
        p++;
        while (*p && *p != L'"')
            p++;
        if (*p == L'"')
            p++;
    } else {
        while (*p && !IsBlank(*p))
            p++;
    }
    return p;
}

// Reads one argument into `out` (`room` characters with the zero; the rest
// is dropped, *cut set). Returns where the next one may start, or NULL when
// there is none.
const wchar_t *NextArgument(const wchar_t *p, wchar_t *out, size_t room, bool *cut)
{
    while (IsBlank(*p))
        p++;
    if (*p == L'\0')
        return NULL;
    size_t length = 0;
    *cut = false;
    bool quoted = false;
    auto put = [&](wchar_t c) {
        if (length + 1 < room)
            out[length++] = c;
        else
            *cut = true;
    };
    while (*p && (quoted || !IsBlank(*p))) {
        size_t backslashes = 0;
        while (*p == L'\\') {
            backslashes++;
            p++;
        }
        if (*p == L'"') {
            // 2n backslashes and a quote: n backslashes, and the quote opens
            // or closes; 2n+1: n backslashes and a plain quote.
            for (size_t i = 0; i < backslashes / 2; i++)
                put(L'\\');
            if (backslashes % 2) {
                put(L'"');
            } else if (quoted && p[1] == L'"') {
                put(L'"');  // "" inside quotes: a plain quote
                p++;
            } else {
                quoted = !quoted;
            }
            p++;
        } else {
            for (size_t i = 0; i < backslashes; i++)
                put(L'\\');
            if (*p && (quoted || !IsBlank(*p)))
                put(*p++);
        }
    }
    out[length] = L'\0';
    return p;
}

bool IsReportSwitch(const wchar_t *argument)
{
    const wchar_t expected[] = L"/raport";
    for (int i = 0; expected[i]; i++)
        if (std::towlower(argument[i]) != expected[i])
            return false;
    return argument[sizeof(expected) / sizeof(wchar_t) - 1] == L'\0';
}

}  // namespace

ReportRequest ParseReportRequest(const wchar_t *commandLine, wchar_t *path, size_t room)
{
    if (commandLine == NULL || room == 0)
        return REPORT_NOT_ASKED;
    const wchar_t *p = SkipProgramName(commandLine);
    wchar_t argument[16];
    bool cut = false;
    while ((p = NextArgument(p, argument, sizeof(argument) / sizeof(argument[0]), &cut)) != NULL) {
        if (cut || !IsReportSwitch(argument))
            continue;
        p = NextArgument(p, path, room, &cut);
        if (p == NULL) {
            path[0] = L'\0';
            return REPORT_TO_DESKTOP;
        }
        return cut ? REPORT_PATH_TOO_LONG : REPORT_TO_FILE;
    }
    path[0] = L'\0';
    return REPORT_NOT_ASKED;
}
