// Each command runs its exchange with the lock over the open interface and
// tells the user how it ended. A read shows every byte as it arrives, and
// takes the lock's table into the key table only once all of it has come.
// A write, which the lock does not answer, offers to read the table back and
// compare it with what was sent.
#include "lock_commands.h"

#include <cstdio>
#include <cstring>

#include "gui.h"
#include "hex_view.h"
#include "polish_text.h"
#include "window_state.h"
#include "../keytable/key_compare.h"
#include "../keytable/key_table.h"
#include "../link/lock_exchange.h"
#include "../link/open_device.h"

static_assert(LOCK_ANSWER_BYTES == LOCK_TABLE_BYTES, "the lock's answer fills the table's cells 1..250");

static const char SEND_FAILED[] = "Błąd wysłania zapytania do urządzenia";
static const char PROGRAM_CAPTION[] = "QT52804-WH";
static const char CHECK_QUESTION[] =
    "Dane zostały wysłane do zamka.\n\nSprawdzić zapis? Program odczyta dane z zamka i porówna je z wysłanymi.";
static const char CHECK_PASSED[] = "Zapis sprawdzony: dane w zamku są takie same jak wysłane.";

// While an exchange runs, the window takes no messages: what the user
// clicks or types meanwhile waits (under Wine still as the display's
// events), and the second click of a double click would run the command
// again as soon as the exchange is over. Looking for input makes the system
// turn everything pending into messages; these are removed unseen, the
// caption's and the frame's as well. Only input is looked at: a message
// another program sends waits until the command has ended.
static void DropInputGivenMeanwhile()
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

// An exchange that failed may have closed the interface (a pulled cable, a
// write cut short): the lock buttons then say so before the user reads why.
static void FollowTheInterface()
{
    if (!DeviceIsOpen && UrzadzenieOtwarte) {
        UrzadzenieOtwarte = 0;
        AktualizujKontrolki();
    }
}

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
    DropInputGivenMeanwhile();
    FollowTheInterface();
    if (result.outcome == EXCHANGE_NO_DEVICE || result.outcome == EXCHANGE_COMMAND_FAILED) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    HoldViewDrawing(false);
    if (result.outcome == EXCHANGE_DONE) {
        std::memcpy(&tablica_z_danymi[1], answer, sizeof(answer));
        TablicaBezOstatniegoBajtu = 0;
        DaneWTablicy = 1;
        AktualizujKontrolki();
        return;
    }
    // A table read in part is no table: mixed into the one the program
    // holds, it could go into a file or a lock. That one stays as it was.
    // An answer that took too long ends as one that stopped.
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

// How a comparison of the lock with the table ended: the check of a write
// and "Porównaj dane z zamkiem" read and compare the same way, and each
// tells it in its own words.
enum ComparisonEnd {
    COMPARED_SAME,         // the lock holds cells 1..250
    COMPARED_KEYS_DIFFER,  // the lock holds another table: `keys` names the keys that differ
    COMPARED_ANSWER_SHORT, // `bytes` of the 250 came, or the interface failed after them
    COMPARED_NOT_ASKED,    // "R" did not go out (or no interface is open)
};

struct Comparison {
    ComparisonEnd end;
    int bytes;
    char keys[KEY_LIST_TEXT_SIZE]; // "3, 17"
};

// Reads the lock's table into a buffer of its own, never into the key
// table or the view, and compares it with cells 1..250 key by key.
static Comparison CompareLockWithTable(ExchangeKind kind)
{
    Comparison comparison = {COMPARED_NOT_ASKED, 0, ""};
    unsigned char received[LOCK_TABLE_BYTES];
    ExchangeResult result = ReadLockTableAside(kind, received);
    DropInputGivenMeanwhile();
    FollowTheInterface();
    comparison.bytes = result.bytes;
    if (result.outcome == EXCHANGE_NO_DEVICE || result.outcome == EXCHANGE_COMMAND_FAILED)
        return comparison;
    if (result.outcome != EXCHANGE_DONE) {
        comparison.end = COMPARED_ANSWER_SHORT;
        return comparison;
    }
    KeyList differing = DifferingKeys(&tablica_z_danymi[1], received);
    comparison.end = differing.count == 0 ? COMPARED_SAME : COMPARED_KEYS_DIFFER;
    FormatKeyList(differing, comparison.keys, sizeof(comparison.keys));
    return comparison;
}

// Reads the lock's table back after a write and says whether it is the table sent.
static void CheckWrite()
{
    Comparison checked = CompareLockWithTable(EXCHANGE_READ_BACK);
    switch (checked.end) {
    case COMPARED_SAME:
        PolishMessageBox(MainWindow(), CHECK_PASSED, PROGRAM_CAPTION, MB_OK | MB_ICONINFORMATION);
        break;
    case COMPARED_KEYS_DIFFER: {
        char keysDiffer[KEY_LIST_TEXT_SIZE + 100];
        std::snprintf(keysDiffer, sizeof(keysDiffer),
                      "Dane w zamku różnią się od wysłanych w kluczach: %s.\nZapisz dane do zamka jeszcze raz.",
                      checked.keys);
        ShowError(MainWindow(), keysDiffer);
        break;
    }
    case COMPARED_ANSWER_SHORT: {
        char checkFailed[160];
        std::snprintf(checkFailed, sizeof(checkFailed),
                      "Nie udało się sprawdzić zapisu: zamek odesłał %d z %d bajtów.\n"
                      "Odczytaj dane z zamka, aby sprawdzić zapis.",
                      checked.bytes, LOCK_TABLE_BYTES);
        ShowError(MainWindow(), checkFailed);
        break;
    }
    case COMPARED_NOT_ASKED:
        ShowError(MainWindow(), SEND_FAILED);
        break;
    }
}

// "Does this lock hold the table?": the lock is read aside, and the table,
// the view and the buttons keep what they held.
void CompareData()
{
    Comparison compared = CompareLockWithTable(EXCHANGE_COMPARE);
    switch (compared.end) {
    case COMPARED_SAME:
        PolishMessageBox(MainWindow(), "Dane w zamku są takie same jak w programie.", PROGRAM_CAPTION,
                         MB_OK | MB_ICONINFORMATION);
        break;
    case COMPARED_KEYS_DIFFER: {
        char lockDiffers[KEY_LIST_TEXT_SIZE + 100];
        std::snprintf(lockDiffers, sizeof(lockDiffers), "Dane w zamku różnią się od danych w programie w kluczach: %s.",
                      compared.keys);
        PolishMessageBox(MainWindow(), lockDiffers, PROGRAM_CAPTION, MB_OK | MB_ICONWARNING);
        break;
    }
    case COMPARED_ANSWER_SHORT: {
        char compareFailed[100];
        std::snprintf(compareFailed, sizeof(compareFailed), "Nie udało się porównać: zamek odesłał %d z %d bajtów.",
                      compared.bytes, LOCK_TABLE_BYTES);
        ShowError(MainWindow(), compareFailed);
        break;
    }
    case COMPARED_NOT_ASKED:
        ShowError(MainWindow(), SEND_FAILED);
        break;
    }
}

void WriteData()
{
    ExchangeResult result = WriteLockTable(&tablica_z_danymi[1]);
    DropInputGivenMeanwhile();
    FollowTheInterface();
    if (result.outcome == EXCHANGE_WRITE_FAILED) {
        // The lock took part of a table and waits for the rest: the
        // interface is closed, and only a new choice (which wakes the lock
        // afresh) and a whole write put a table into it.
        char interrupted[256];
        std::snprintf(interrupted, sizeof(interrupted),
                      "Zapis przerwany: do zamka wysłano %d z %d bajtów. Zamek mógł zostać z niepełną tablicą "
                      "kluczy. Wybierz interfejs ponownie i zapisz dane do zamka jeszcze raz.",
                      result.bytes, LOCK_TABLE_BYTES);
        ShowError(MainWindow(), interrupted);
        return;
    }
    if (result.outcome != EXCHANGE_DONE) {
        ShowError(MainWindow(), SEND_FAILED);
        return;
    }
    // The lock answers a write with nothing: only reading the table back
    // tells whether it took it.
    if (PolishMessageBox(MainWindow(), CHECK_QUESTION, PROGRAM_CAPTION, MB_YESNO | MB_ICONQUESTION) == IDYES)
        CheckWrite();
}
