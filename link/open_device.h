// The open interface: opening the chosen one and closing it. Every driver
// call that takes ftHandle is made only while DeviceIsOpen is 1.
#pragma once

#include <windows.h>

extern int DeviceIsOpen; // ftHandle is an open device
extern DWORD iDevice;    // index of the device to open, in the driver's list order

// The lock talks at 9600 baud only.
const unsigned long LOCK_BAUD_RATE = 9600;

// Opens the interface of row iDevice of the last listing (by the serial
// number the row shows, else its location, else its place in the list) at
// the given baud rate and sends a 100 ms break. Like every close, it waits
// first until the lock has stored a table written just before
// (store_time.h).
// 0: open; -1: the open failed (the interface is gone, say), nothing open;
// -3: open, but the baud rate failed.
int OpenDevice(unsigned long baud);

// Closes the open device, if there is one.
void CloseDevice();

// Wakes the lock on the open interface afresh, as the open does: the 100 ms
// break, then both of the driver's queues purged. False when a break call
// failed (the lock may not have seen it).
bool WakeLockAfresh();

// Whether the open device still answers the driver (after a failed exchange:
// a pulled cable fails every call from then on).
bool DeviceStillThere();
