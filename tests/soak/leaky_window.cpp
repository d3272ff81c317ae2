// A small window program for proving that the resource watch sees a leak.
// Each WM_APP it receives is one "cycle": it makes a window, a brush, an
// event, a thread and a block of memory and, unless started with "leak",
// frees them all again. With "leak" it keeps one of each per cycle.
#include <windows.h>

#include <cstdlib>
#include <cstring>

static bool leaking;

static DWORD WINAPI WaitForever(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

static void OneCycle(HWND owner)
{
    HWND window = CreateWindowA("STATIC", "cycle", WS_CHILD, 0, 0, 10, 10, owner, NULL, NULL, NULL);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, WaitForever, event, 0, NULL);
    const size_t blockSize = 256 * 1024;
    char *block = static_cast<char *>(std::malloc(blockSize));
    if (block)
        std::memset(block, 0x5A, blockSize); // touched, so that it is really committed
    if (leaking)
        return;
    SetEvent(event);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(event);
    DeleteObject(brush);
    DestroyWindow(window);
    std::free(block);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_APP:
        OneCycle(window);
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    leaking = std::strstr(commandLine, "leak") != NULL;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "QtLeakyWindow";
    if (!RegisterClassA(&windowClass))
        return 1;
    if (!CreateWindowA("QtLeakyWindow", "leaky", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL, instance, NULL))
        return 1;
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
