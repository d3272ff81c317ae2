// The two exchanges with the lock: reading its key table and writing it back.
#pragma once

#include <windows.h>

extern unsigned char RxBuffer[1024];
extern DWORD BytesReceived;
extern DWORD BytesWritten;

void ReadData();
void WriteData();
