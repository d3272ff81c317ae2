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
