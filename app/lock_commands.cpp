// Each command runs its exchange with the lock over the open interface and
// tells the user how it ended. A read shows every byte as it arrives, and
// takes the lock's table into the key table only once all of it has come.
// A write first keeps a copy of the table the lock held (the only way back
// from a wrong table), then sends the table; the lock answers a write with
// nothing, so the program offers to read the table back and compare it.
#include "lock_commands.h"

#include <cstdio>
#include <cstring>

#include "gui.h"
#include "hex_view.h"
#include "input_drop.h"
#include "polish_text.h"
#include "store_wait.h"
#include "table_source.h"
#include "window_state.h"
#include "../keytable/key_compare.h"
#include "../keytable/key_table.h"
#include "../link/lock_exchange.h"
#include "../link/open_device.h"
#include "../lockcopies/lock_copies.h"

static_assert(LOCK_ANSWER_BYTES == LOCK_TABLE_BYTES, "the lock's answer fills the table's cells 1..250");

// The second line of every message of an exchange whose end closed the interface.
#define INTERFACE_CLOSED_LINE "Interfejs został zamknięty: podłącz kabel i wybierz interfejs ponownie."

static const char SEND_FAILED[] = "Błąd wysłania zapytania do urządzenia";
static const char READ_FAILED[] = "Błąd odczytu danej z urządzenia";
static const char READ_FAILED_CLOSED[] = "Błąd odczytu danej z urządzenia\n" INTERFACE_CLOSED_LINE;
static const char PROGRAM_CAPTION[] = "QT52804-WH";
static const char CHECK_QUESTION[] =
    "Dane zostały wysłane do zamka.\n\nSprawdzić zapis? Program odczyta dane z zamka i porówna je z wysłanymi.";
static const char CHECK_QUESTION_COPY_KEPT[] = "Dane zostały wysłane do zamka.\nPoprzednie dane zamka zapisano w pliku:\n";
static const char CHECK_QUESTION_END[] = "\n\nSprawdzić zapis? Program odczyta dane z zamka i porówna je z wysłanymi.";
static const char CHECK_PASSED[] = "Zapis sprawdzony: dane w zamku są takie same jak wysłane.";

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

// A read's report of an answer given up on, with the line that the
// interface is closed where the exchange's end closed it.
static void ShowReadFailure(const ExchangeResult &result)
{
    if (result.outcome == EXCHANGE_READ_FAILED && result.interfaceClosed) {
        ShowError(MainWindow(), READ_FAILED_CLOSED);
    } else if (result.outcome == EXCHANGE_READ_FAILED) {
        ShowError(MainWindow(), READ_FAILED);
    } else if (result.interfaceClosed) {
        char shortReadClosed[200];
        std::snprintf(shortReadClosed, sizeof(shortReadClosed), "Odczytano tylko %d z %d bajtów\n" INTERFACE_CLOSED_LINE,
                      result.bytes, LOCK_TABLE_BYTES);
        ShowError(MainWindow(), shortReadClosed);
    } else {
        char shortRead[64];
        std::snprintf(shortRead, sizeof(shortRead), "Odczytano tylko %d z %d bajtów", result.bytes, LOCK_TABLE_BYTES);
        ShowError(MainWindow(), shortRead);
    }
}

void ReadData()
{
    WaitWhileLockStores();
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
        SYSTEMTIME readAt;
        GetLocalTime(&readAt);
        std::memcpy(&tablica_z_danymi[1], answer, sizeof(answer));
        TablicaBezOstatniegoBajtu = 0;
        DaneWTablicy = 1;
        AktualizujKontrolki();
        ShowLockAsTableSource(readAt);
        return;
    }
    // A table read in part is no table: mixed into the one the program
    // holds, it could go into a file or a lock. That one stays as it was.
    // An answer that took too long ends as one that stopped.
    ShowTableAgain();
    ShowReadFailure(result);
}

// How a comparison of the lock with the table ended: the check of a write
// and "Porównaj dane z zamkiem" read and compare the same way, and each
// tells it in its own words.
enum ComparisonEnd {
    COMPARED_SAME,         // the lock holds the compared cells
    COMPARED_KEYS_DIFFER,  // the lock holds another table: `keys` names the keys that differ
    COMPARED_ANSWER_SHORT, // `bytes` of the 250 came, or the interface failed after them
    COMPARED_NOT_ASKED,    // "R" did not go out (or no interface is open)
};

struct Comparison {
    ComparisonEnd end;
    int bytes;
    bool interfaceClosed;          // the exchange's end closed the interface
    char keys[KEY_LIST_TEXT_SIZE]; // "3, 17"
};

// Reads the lock's table into a buffer of its own, never into the key
// table or the view, and compares the first `compared` of cells 1..250
// with it key by key.
static Comparison CompareLockWithTable(ExchangeKind kind, int compared)
{
    Comparison comparison = {COMPARED_NOT_ASKED, 0, false, ""};
    WaitWhileLockStores();
    unsigned char received[LOCK_TABLE_BYTES];
    ExchangeResult result = ReadLockTableAside(kind, received);
    DropInputGivenMeanwhile();
    FollowTheInterface();
    comparison.bytes = result.bytes;
    comparison.interfaceClosed = result.interfaceClosed;
    if (result.outcome == EXCHANGE_NO_DEVICE || result.outcome == EXCHANGE_COMMAND_FAILED)
        return comparison;
    if (result.outcome != EXCHANGE_DONE) {
        comparison.end = COMPARED_ANSWER_SHORT;
        return comparison;
    }
    KeyList differing = DifferingKeys(&tablica_z_danymi[1], received, compared);
    comparison.end = differing.count == 0 ? COMPARED_SAME : COMPARED_KEYS_DIFFER;
    FormatKeyList(differing, comparison.keys, sizeof(comparison.keys));
    return comparison;
}

// Reads the lock's table back after a write and says whether it is the
// table sent: all 250 bytes, as they were sent.
static void CheckWrite()
{
    Comparison checked = CompareLockWithTable(EXCHANGE_READ_BACK, LOCK_TABLE_BYTES);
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
    case COMPARED_ANSWER_SHORT:
        // A read would replace the table sent: the comparison checks it
        // without. Where the interface was closed, only a new choice helps.
        if (checked.interfaceClosed) {
            char checkFailedClosed[240];
            std::snprintf(checkFailedClosed, sizeof(checkFailedClosed),
                          "Nie udało się sprawdzić zapisu: zamek odesłał %d z %d bajtów.\n" INTERFACE_CLOSED_LINE,
                          checked.bytes, LOCK_TABLE_BYTES);
            ShowError(MainWindow(), checkFailedClosed);
        } else {
            char checkFailed[240];
            std::snprintf(checkFailed, sizeof(checkFailed),
                          "Nie udało się sprawdzić zapisu: zamek odesłał %d z %d bajtów.\n"
                          "Porównaj dane z zamkiem, aby sprawdzić zapis.",
                          checked.bytes, LOCK_TABLE_BYTES);
            ShowError(MainWindow(), checkFailed);
        }
        break;
    case COMPARED_NOT_ASKED:
        ShowError(MainWindow(), SEND_FAILED);
        break;
    }
}

// "Does this lock hold the table?": the lock is read aside, and the table,
// the view and the buttons keep what they held. A table from a file of the
// earlier format never had key 50's last byte: that byte is left out.
void CompareData()
{
    const bool withoutLastByte = TablicaBezOstatniegoBajtu != 0;
    Comparison compared =
        CompareLockWithTable(EXCHANGE_COMPARE, withoutLastByte ? LOCK_TABLE_BYTES - 1 : LOCK_TABLE_BYTES);
    switch (compared.end) {
    case COMPARED_SAME:
        if (withoutLastByte)
            PolishMessageBox(MainWindow(), "Dane w zamku są takie same jak w programie (bez ostatniego bajtu klucza 50, "
                                           "którego plik nie zawiera).", PROGRAM_CAPTION, MB_OK | MB_ICONINFORMATION);
        else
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
    case COMPARED_ANSWER_SHORT:
        if (compared.interfaceClosed) {
            char compareFailedClosed[200];
            std::snprintf(compareFailedClosed, sizeof(compareFailedClosed),
                          "Nie udało się porównać: zamek odesłał %d z %d bajtów.\n" INTERFACE_CLOSED_LINE,
                          compared.bytes, LOCK_TABLE_BYTES);
            ShowError(MainWindow(), compareFailedClosed);
        } else {
            char compareFailed[100];
            std::snprintf(compareFailed, sizeof(compareFailed), "Nie udało się porównać: zamek odesłał %d z %d bajtów.",
                          compared.bytes, LOCK_TABLE_BYTES);
            ShowError(MainWindow(), compareFailed);
        }
        break;
    case COMPARED_NOT_ASKED:
        ShowError(MainWindow(), SEND_FAILED);
        break;
    }
}

// How the copy of the lock's table before a write ended.
enum CopyEnd {
    COPY_KEPT,       // whole on disk: `path` names it
    COPY_NONE,       // the lock sent only part of its table, and the locksmith writes all the same
    COPY_WRITE_NOT,  // nothing is written: the locksmith was told why
};

// Reads the table the lock holds and keeps it as a copy before the write
// replaces it. `path` gets the copy's full path (room: COPY_PATH_ROOM).
static CopyEnd KeepCopyOfLock(wchar_t *path)
{
    unsigned char held[LOCK_TABLE_BYTES];
    ExchangeResult result = ReadLockTableAside(EXCHANGE_COPY, held);
    DropInputGivenMeanwhile();
    FollowTheInterface();
    switch (result.outcome) {
    case EXCHANGE_DONE:
        break;
    case EXCHANGE_NO_DEVICE:
    case EXCHANGE_COMMAND_FAILED:
        ShowError(MainWindow(), SEND_FAILED);
        return COPY_WRITE_NOT;
    case EXCHANGE_LOCK_SILENT:
    case EXCHANGE_ANSWER_TOO_SLOW: {
        if (result.interfaceClosed) {
            ShowReadFailure(result);
            return COPY_WRITE_NOT;
        }
        // The lock has been woken afresh (the exchange's end): what it still
        // sent of this answer is gone, and it takes the write as any other.
        char noCopy[200];
        std::snprintf(noCopy, sizeof(noCopy),
                      "Zamek odesłał tylko %d z %d bajtów swoich danych, więc program nie może zachować ich "
                      "kopii.\n\nZapisać mimo to dane do zamka?",
                      result.bytes, LOCK_TABLE_BYTES);
        int answer = PolishMessageBox(MainWindow(), noCopy, PROGRAM_CAPTION, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        return answer == IDYES ? COPY_NONE : COPY_WRITE_NOT;
    }
    case EXCHANGE_READ_FAILED:
    case EXCHANGE_WRITE_FAILED:
        ShowReadFailure(result);
        return COPY_WRITE_NOT;
    }
    SYSTEMTIME readAt;
    GetLocalTime(&readAt);
    if (KeepLockCopy(held, readAt, path, COPY_PATH_ROOM))
        return COPY_KEPT;
    wchar_t folder[COPY_PATH_ROOM];
    if (!LockCopiesFolder(folder, COPY_PATH_ROOM))
        folder[0] = L'\0';
    PolishMessageBoxWith(MainWindow(), "Nie udało się zapisać kopii danych zamka w folderze:\n", folder,
                         "\n\nDane nie zostały wysłane do zamka.", "Błąd", MB_OK | MB_ICONERROR);
    return COPY_WRITE_NOT;
}

void WriteData()
{
    WaitWhileLockStores();
    wchar_t copyPath[COPY_PATH_ROOM];
    CopyEnd copy = KeepCopyOfLock(copyPath);
    if (copy == COPY_WRITE_NOT)
        return;
    ExchangeResult result = WriteLockTable(&tablica_z_danymi[1]);
    DropInputGivenMeanwhile();
    FollowTheInterface();
    if (result.outcome == EXCHANGE_WRITE_FAILED) {
        // The lock took "W" and part of a table (or may have) and waits for
        // the rest: the interface is closed, and only a new choice (which
        // wakes the lock afresh) and a whole write put a table into it.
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
    const UINT question = MB_YESNO | MB_ICONQUESTION;
    int answer;
    if (copy == COPY_KEPT)
        answer = PolishMessageBoxWith(MainWindow(), CHECK_QUESTION_COPY_KEPT, copyPath, CHECK_QUESTION_END,
                                      PROGRAM_CAPTION, question);
    else
        answer = PolishMessageBox(MainWindow(), CHECK_QUESTION, PROGRAM_CAPTION, question);
    if (answer == IDYES)
        CheckWrite();
}
