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
// A read that took this long waited for the interface's next packet.
static const double PACKET_WAIT_MS = 4.0;

// The driver waits for ever by default. At 9600 baud a byte takes about 1 ms
// and the interface hands bytes over in 16 ms packets, but the lock may need
// a good part of a second before it starts answering "R": a read that brings
// nothing for 1.5 s means the lock has stopped talking. A single byte that
// cannot be handed over within a second means the interface is stuck.
static const ULONG READ_TIMEOUT_MS = 1500;
static const ULONG WRITE_TIMEOUT_MS = 1000;

static const char SEND_FAILED[] = "Błąd wysłania zapytania do urządzenia";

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

// Milliseconds since an earlier QueryPerformanceCounter reading.
static double ElapsedMs(const LARGE_INTEGER &since)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - since.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

void ReadData()
{
    if (!StartExchange(COMMAND_READ)) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    ClearDataView();
    HoldViewDrawing(true);
    const char *failure = NULL;
    char shortRead[64];
    for (int k = 1; k <= LOCK_TABLE_BYTES; k++) {
        LARGE_INTEGER readStart;
        QueryPerformanceCounter(&readStart);
        BytesReceived = 0;
        ftStatus = ft_Read(ftHandle, RxBuffer, 1, &BytesReceived);
        if (ftStatus != FT_OK) {
            failure = "Błąd odczytu danej z urządzenia";
            break;
        }
        if (BytesReceived == 0) {
            // The lock fell silent: nobody may take a half table for a whole one.
            std::snprintf(shortRead, sizeof(shortRead), "Odczytano tylko %d z %d bajtów", k - 1,
                          LOCK_TABLE_BYTES);
            failure = shortRead;
            break;
        }
        tablica_z_danymi[k] = RxBuffer[0];
        AppendDataByte(tablica_z_danymi[k]);
        // The interface hands bytes over in packets. A read that had to wait
        // for one leaves the rest of that packet queued and the next one on
        // its way: time enough to show the view as it stands.
        if (ElapsedMs(readStart) >= PACKET_WAIT_MS) {
            HoldViewDrawing(false);
            HoldViewDrawing(true);
        }
    }
    HoldViewDrawing(false);
    if (failure)
        ShowError(MainWindow(), failure);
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
