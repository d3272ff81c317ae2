// The open interface: opening the chosen one and closing it. Every driver
// call that takes ftHandle is made only while DeviceIsOpen is 1.
#pragma once

#include <windows.h>

extern int DeviceIsOpen; // ftHandle is an open device
extern DWORD iDevice;    // index of the device to open, in the driver's list order

// The lock talks at 9600 baud only.
const unsigned long LOCK_BAUD_RATE = 9600;

// Opens device iDevice at the given baud rate and sends a 100 ms break.
// 0: open; -1: FT_Open failed, nothing open; -3: open, but the baud rate failed.
int OpenDevice(unsigned long baud);

// Closes the open device, if there is one.
void CloseDevice();
