// The Linux launcher's messages in a window, in the look of the program's
// own: the text comes as UTF-8 on standard input (the command line would
// pass through the code page), caption "QT52804-WH", a warning icon and OK.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char text[4096];
    DWORD got = 0, n = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (got < sizeof text - 1 && ReadFile(in, text + got, sizeof text - 1 - got, &n, NULL) && n > 0)
        got += n;
    text[got] = '\0';
    wchar_t wide[4096];
    if (got == 0 || MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 4096) <= 0)
        return 1;
    // 0 only when the box was shown (and answered, or closed): a box Wine
    // could not show (no display) sends the launcher on to the desktop's
    // own dialog tool. Windows says so with 0, Wine with -1 (its dialog
    // call's failure).
    int answer = MessageBoxW(NULL, wide, L"QT52804-WH", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return answer > 0 ? 0 : 1;
}
