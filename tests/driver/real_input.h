// Real pointer and key input for the window tests: xdotool (a Linux program)
// makes X events under Xvfb, which reach the program through X as a
// person's clicks and keys do. Input that comes while the program is busy
// then waits as it would on a desktop, which posted messages never show.
#pragma once

#include <windows.h>

#include <string>

#include "qt_driver.h"

namespace qtd {

// Runs `xdotool <arguments>` on the display and waits (bounded) until it has
// ended. False, with the reason in `why`, when it could not run or failed.
// xdotool runs through sh, since Wine starts a Linux program but cannot wait
// for it: sh writes xdotool's exit status into a file the driver waits for.
bool RealInput(const std::string &arguments, std::string *why, DWORD timeoutMs = kDefaultTimeoutMs);

// The centre of a window on the screen (GetWindowRect), as xdotool's
// mousemove takes it: "X Y". Without a window manager on Xvfb, Wine puts its
// windows where Windows would, so screen and X coordinates are the same.
std::string ScreenCentre(HWND window);

}  // namespace qtd
