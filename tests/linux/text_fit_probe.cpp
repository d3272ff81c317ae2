// text_fit_probe.dll: measures, inside the program's own process, whether
// each text of its windows fits where it is drawn. The launcher test loads
// it into the running program (a thread of the program calls LoadLibrary)
// and then calls MeasureTexts in another thread of the program with a
// buffer of TEXT_FIT_REPORT_BYTES it allocated there; the report comes back
// as UTF-8 lines (text_fit.h reads them):
//   kind TAB window TAB class TAB text TAB face TAB charset TAB outline
//   TAB dpi TAB need_w TAB need_h TAB room_w TAB room_h TAB missing
// kind: "text" (a static's or a button's text), "row" (a list box row),
// "line" (a line of an edit control); window: the caption of the top-level
// window; need: the text's extent in the control's own font, laid out as
// the control lays it out; room: where the control draws it; missing: how
// many of the text's letters and of the Polish letters the font has no
// glyph for; outline: 0 for a bitmap font, 1 TrueType, 2 another outline
// format. Everything in the program's process: its fonts, its dpi, its
// font settings, not a copy made in another process.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "text_fit_report.h"

namespace {

// Every Polish letter, small and capital.
const wchar_t POLISH[] = L"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
// A push button draws its text inside its 2-pixel frame and the focus
// rectangle's pixel on each side.
const int BUTTON_MARGIN = 6;

struct Report {
    char *at;
    char *end;
};

void put(Report &report, const char *text)
{
    while (*text && report.at + 1 < report.end)
        *report.at++ = *text++;
    *report.at = '\0';
}

void put_wide(Report &report, const wchar_t *text)
{
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (n <= 0)
        utf8[0] = '\0';
    for (char *c = utf8; *c; ++c)
        if (*c == '\t' || *c == '\n' || *c == '\r')
            *c = ' ';
    put(report, utf8);
}

int missing_glyphs(HDC dc, const wchar_t *text)
{
    int missing = 0;
    const wchar_t *parts[] = {text, POLISH};
    for (const wchar_t *part : parts) {
        int length = (int)wcslen(part);
        if (!length)
            continue;
        WORD glyphs[1024];
        if (length > 1024)
            length = 1024;
        if (GetGlyphIndicesW(dc, part, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
            return length;
        for (int i = 0; i < length; ++i)
            if (glyphs[i] == 0xFFFF && part[i] != L'&' && part[i] >= L' ')
                ++missing;
    }
    return missing;
}

// One record: `text` laid out with `format` in the control's font, within
// `room` (its width is the width the control gives the text).
void measure(Report &report, const char *kind, HWND top, HWND control, const wchar_t *text, UINT format, SIZE room)
{
    HFONT font = (HFONT)SendMessageW(control, WM_GETFONT, 0, 0);
    HDC dc = GetDC(control);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT need = {0, 0, room.cx, 0};
    DrawTextW(dc, text, -1, &need, format | DT_CALCRECT);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    int missing = missing_glyphs(dc, text);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(control, dc);

    wchar_t caption[256] = L"", kind_of[64] = L"";
    GetWindowTextW(top, caption, 256);
    GetClassNameW(control, kind_of, 64);
    char numbers[160];
    snprintf(numbers, sizeof numbers, "\t%u\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%d\n", (unsigned)metrics.tmCharSet,
             (metrics.tmPitchAndFamily & TMPF_TRUETYPE) ? 1 : (metrics.tmPitchAndFamily & TMPF_VECTOR) ? 2 : 0, dpi, need.right - need.left, need.bottom - need.top,
             room.cx, room.cy, missing);
    put(report, kind);
    put(report, "\t");
    put_wide(report, caption);
    put(report, "\t");
    put_wide(report, kind_of);
    put(report, "\t");
    put_wide(report, text);
    put(report, "\t");
    put_wide(report, face);
    put(report, numbers);
}

SIZE client_size(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

void measure_control(Report &report, HWND top, HWND control)
{
    if (!IsWindowVisible(control))
        return;
    wchar_t kind[64] = L"";
    GetClassNameW(control, kind, 64);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    static wchar_t text[8192];
    if (!lstrcmpiW(kind, L"Static")) {
        LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
            return;
        if (!GetWindowTextW(control, text, 8192))
            return;
        UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        format |= (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) ? DT_SINGLELINE : DT_WORDBREAK;
        measure(report, "text", top, control, text, format, client_size(control));
    } else if (!lstrcmpiW(kind, L"Button")) {
        LONG type = style & BS_TYPEMASK;
        if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
            return;
        if (!GetWindowTextW(control, text, 8192))
            return;
        SIZE room = client_size(control);
        room.cx -= BUTTON_MARGIN;
        room.cy -= BUTTON_MARGIN;
        UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        measure(report, "text", top, control, text, format, room);
    } else if (!lstrcmpiW(kind, L"ListBox")) {
        SIZE room = client_size(control);
        room.cy = (LONG)SendMessageW(control, LB_GETITEMHEIGHT, 0, 0);
        LRESULT rows = SendMessageW(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < rows && i < 100; ++i) {
            if (SendMessageW(control, LB_GETTEXTLEN, i, 0) >= 8192)
                continue;
            if (SendMessageW(control, LB_GETTEXT, i, (LPARAM)text) == LB_ERR)
                continue;
            measure(report, "row", top, control, text, DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS, room);
        }
    } else if (!lstrcmpiW(kind, L"Edit")) {
        RECT format_rect = {};
        SendMessageW(control, EM_GETRECT, 0, (LPARAM)&format_rect);
        SIZE room = {format_rect.right - format_rect.left, 0};
        LRESULT lines = SendMessageW(control, EM_GETLINECOUNT, 0, 0);
        for (LRESULT i = 0; i < lines && i < 100; ++i) {
            *(WORD *)text = 8000;
            LRESULT n = SendMessageW(control, EM_GETLINE, i, (LPARAM)text);
            text[n] = L'\0';
            if (!n)
                continue;
            measure(report, "line", top, control, text, DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS, room);
        }
    }
}

struct Walk {
    Report *report;
    HWND top;
};

BOOL CALLBACK each_child(HWND child, LPARAM context)
{
    Walk *walk = (Walk *)context;
    measure_control(*walk->report, walk->top, child);
    return TRUE;
}

BOOL CALLBACK each_window(HWND window, LPARAM context)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    Walk walk = {(Report *)context, window};
    EnumChildWindows(window, each_child, (LPARAM)&walk);
    return TRUE;
}

}  // namespace

// The thread's entry: `buffer` holds TEXT_FIT_REPORT_BYTES in this process.
extern "C" __declspec(dllexport) DWORD WINAPI MeasureTexts(void *buffer)
{
    Report report = {(char *)buffer, (char *)buffer + TEXT_FIT_REPORT_BYTES};
    *report.at = '\0';
    EnumWindows(each_window, (LPARAM)&report);
    return (DWORD)(report.at - (char *)buffer);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
