#include "polish_text.h"

int PolishToWide(const char *text, wchar_t *wide, int room)
{
    if (room <= 0)
        return 0;
    int written = MultiByteToWideChar(PROGRAM_CODE_PAGE, 0, text, -1, wide, room);
    if (written == 0) {
        // Too long for `room`: keep what fits.
        written = MultiByteToWideChar(PROGRAM_CODE_PAGE, 0, text, room - 1, wide, room - 1);
        wide[written] = L'\0';
        return written;
    }
    return written - 1;
}

int PolishMessageBox(HWND owner, const char *text, const char *caption, UINT type)
{
    wchar_t wideText[512];
    wchar_t wideCaption[128];
    PolishToWide(text, wideText, sizeof(wideText) / sizeof(wideText[0]));
    PolishToWide(caption, wideCaption, sizeof(wideCaption) / sizeof(wideCaption[0]));
    return MessageBoxW(owner, wideText, wideCaption, type);
}

void SetPolishWindowText(HWND window, const char *text)
{
    wchar_t wide[256];
    PolishToWide(text, wide, sizeof(wide) / sizeof(wide[0]));
    SetWindowTextW(window, wide);
}

// Room for a text with a path in it: paths may be longer than MAX_PATH.
static const int JOINED_ROOM = 1600;

// before + middle + after in UTF-16, cut to fit.
static void JoinTexts(const char *before, const wchar_t *middle, const char *after, wchar_t *joined)
{
    int length = PolishToWide(before, joined, JOINED_ROOM);
    lstrcpynW(joined + length, middle, JOINED_ROOM - length);
    length += lstrlenW(joined + length);
    PolishToWide(after, joined + length, JOINED_ROOM - length);
}

int PolishMessageBoxWith(HWND owner, const char *before, const wchar_t *middle, const char *after,
                         const char *caption, UINT type)
{
    wchar_t text[JOINED_ROOM];
    JoinTexts(before, middle, after, text);
    wchar_t wideCaption[128];
    PolishToWide(caption, wideCaption, sizeof(wideCaption) / sizeof(wideCaption[0]));
    return MessageBoxW(owner, text, wideCaption, type);
}

void SetPolishWindowTextWith(HWND window, const char *before, const wchar_t *middle, const char *after)
{
    wchar_t text[JOINED_ROOM];
    JoinTexts(before, middle, after, text);
    SetWindowTextW(window, text);
}
