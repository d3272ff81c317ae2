// The lock answers "R" with its 250 table bytes; after "W" it needs 500 ms
// to get ready and then takes 250 bytes. Every byte is one driver call, in
// both directions, so the view grows as the answer arrives.
#include "lock_transfer.h"

#include <cstdio>

#include "FTD2XXMODULE.h"
#include "../app/gui.h"
#include "../app/main.h"
#include "../keytable/key_table.h"

unsigned char RxBuffer[1024];
DWORD BytesReceived;
DWORD BytesWritten;

static const unsigned char COMMAND_READ = 'R';
static const unsigned char COMMAND_WRITE = 'W';
static const int LOCK_TABLE_BYTES = max_liczba_kluczy * KEY_BYTES;
static const DWORD WRITE_PREPARE_MS = 500;

// The driver waits for ever by default. At 9600 baud a byte takes about 1 ms
// and the interface hands bytes over in 16 ms packets, but the lock may need
// a good part of a second before it starts answering "R": a read that brings
// nothing for 1.5 s means the lock has stopped talking. A single byte that
// cannot be handed over within a second means the interface is stuck.
static const ULONG READ_TIMEOUT_MS = 1500;
static const ULONG WRITE_TIMEOUT_MS = 1000;

static const char SEND_FAILED[] = "Błąd wysłania zapytania do urządzenia";

static HWND MainWindow()
{
    return GetParent(hText_Info);
}

// Sends one byte; true only when the driver took it.
static bool SendByte(unsigned char *byte)
{
    BytesWritten = 0;
    ftStatus = ft_Write(ftHandle, byte, 1, &BytesWritten);
    return ftStatus == FT_OK && BytesWritten == 1;
}

// Bounds every later read and write, empties both queues and sends the command.
static bool StartExchange(unsigned char command)
{
    if (!DeviceIsOpen)
        return false;
    ftStatus = ft_SetTimeouts(ftHandle, READ_TIMEOUT_MS, WRITE_TIMEOUT_MS);
    if (ftStatus != FT_OK)
        return false;
    ft_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
    return SendByte(&command);
}

void ReadData()
{
    if (!StartExchange(COMMAND_READ)) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    ClearDataView();
    for (int k = 1; k <= LOCK_TABLE_BYTES; k++) {
        BytesReceived = 0;
        ftStatus = ft_Read(ftHandle, RxBuffer, 1, &BytesReceived);
        if (ftStatus != FT_OK) {
            ShowError(MainWindow(), "Błąd odczytu danej z urządzenia");
            break;
        }
        if (BytesReceived == 0) {
            // The lock fell silent: nobody may take a half table for a whole one.
            char text[64];
            std::snprintf(text, sizeof(text), "Odczytano tylko %d z %d bajtów", k - 1, LOCK_TABLE_BYTES);
            ShowError(MainWindow(), text);
            break;
        }
        tablica_z_danymi[k] = RxBuffer[0];
        AppendDataByte(tablica_z_danymi[k]);
    }
    DaneWTablicy = 1;
    AktualizujKontrolki();
}

void WriteData()
{
    if (!StartExchange(COMMAND_WRITE)) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    Sleep(WRITE_PREPARE_MS);
    for (int k = 1; k <= LOCK_TABLE_BYTES; k++) {
        if (!SendByte(&tablica_z_danymi[k])) {
            ShowError(MainWindow(), SEND_FAILED);
            return;
        }
    }
}
