// Each command runs its exchange with the lock over the open interface and
// tells the user how it ended. A read shows every byte as it arrives, and
// takes the lock's table into the key table only once all of it has come.
#include "lock_commands.h"

#include <cstdio>
#include <cstring>

#include "gui.h"
#include "hex_view.h"
#include "window_state.h"
#include "../keytable/key_table.h"
#include "../link/lock_exchange.h"

static_assert(LOCK_ANSWER_BYTES == LOCK_TABLE_BYTES, "the lock's answer fills the table's cells 1..250");

static const char SEND_FAILED[] = "Błąd wysłania zapytania do urządzenia";

// A byte that took this long to come (read and shown) waited for the
// interface's next packet.
static const double PACKET_WAIT_MS = 4.0;

// Drawing state of the view while a read pours bytes into it.
struct ReadDisplay {
    LARGE_INTEGER lastByte; // when the previous byte was shown
};

// Milliseconds since an earlier QueryPerformanceCounter reading.
static double ElapsedMs(const LARGE_INTEGER &since)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - since.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

static void AnswerBegins(void *context)
{
    ReadDisplay *display = static_cast<ReadDisplay *>(context);
    ClearDataView();
    HoldViewDrawing(true);
    QueryPerformanceCounter(&display->lastByte);
}

static void ByteArrived(unsigned char value, void *context)
{
    ReadDisplay *display = static_cast<ReadDisplay *>(context);
    AppendDataByte(value);
    // The interface hands bytes over in packets. A byte that had to wait for
    // one leaves the rest of that packet queued and the next one on its way:
    // time enough to show the view as it stands.
    if (ElapsedMs(display->lastByte) >= PACKET_WAIT_MS) {
        HoldViewDrawing(false);
        HoldViewDrawing(true);
    }
    QueryPerformanceCounter(&display->lastByte);
}

// Shows the table as it stands, or nothing where it holds no data yet.
static void ShowTableAgain()
{
    if (DaneWTablicy)
        ShowDataTable();
    else
        ClearDataView();
}

void ReadData()
{
    unsigned char answer[LOCK_TABLE_BYTES];
    ReadDisplay display;
    const ReadObserver observer = {AnswerBegins, ByteArrived, &display};
    ExchangeResult result = ReadLockTable(answer, observer);
    if (result.outcome == EXCHANGE_NO_DEVICE || result.outcome == EXCHANGE_COMMAND_FAILED) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    HoldViewDrawing(false);
    if (result.outcome == EXCHANGE_DONE) {
        std::memcpy(&tablica_z_danymi[1], answer, sizeof(answer));
        DaneWTablicy = 1;
        AktualizujKontrolki();
        return;
    }
    // A table read in part is no table: mixed into the one the program
    // holds, it could go into a file or a lock. That one stays as it was.
    ShowTableAgain();
    if (result.outcome == EXCHANGE_READ_FAILED) {
        ShowError(MainWindow(), "Błąd odczytu danej z urządzenia");
    } else {
        char shortRead[64];
        std::snprintf(shortRead, sizeof(shortRead), "Odczytano tylko %d z %d bajtów", result.bytes,
                      LOCK_TABLE_BYTES);
        ShowError(MainWindow(), shortRead);
    }
}

void WriteData()
{
    ExchangeResult result = WriteLockTable(&tablica_z_danymi[1]);
    if (result.outcome != EXCHANGE_DONE)
        ShowError(MainWindow(), SEND_FAILED);
}
