#include "input_drop.h"

#include <windows.h>

// While an exchange runs, the window takes no messages: what the user
// clicks or types meanwhile waits (under Wine still as the display's
// events), and the second click of a double click would run the command
// again as soon as the exchange is over. Looking for input makes the system
// turn everything pending into messages; these are removed unseen, the
// caption's and the frame's as well. Only input is looked at: a message
// another program sends waits until the command has ended.
void DropInputGivenMeanwhile()
{
    const UINT inputOnly = PM_REMOVE | PM_QS_INPUT;
    MSG message;
    while (PeekMessageW(&message, NULL, WM_KEYFIRST, WM_KEYLAST, inputOnly)) {
    }
    while (PeekMessageW(&message, NULL, WM_MOUSEFIRST, WM_MOUSELAST, inputOnly)) {
    }
    while (PeekMessageW(&message, NULL, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, inputOnly)) {
    }
}

