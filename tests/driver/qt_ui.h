// What the window tests and the benchmark know of the utility's windows:
// control ids, the texts it shows, and the key table's two renderings (the
// hex view and the key file), written out independently of the program.
// The source is UTF-8 compiled to code page 1250, as the program's texts.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qt_driver.h"

namespace qtui {

// Main window (dialog 101).
constexpr int kChooseDevice = 40000;
constexpr int kLoadFile = 40001;
constexpr int kReadLock = 40002;
constexpr int kWriteLock = 40003;
constexpr int kHexView = 40004;
constexpr int kCompareLock = 40005;
constexpr int kTableSource = 40006;  // the line above the view: where the table came from
constexpr int kSaveFile = 40024;
constexpr int kExit = IDCANCEL;
constexpr int kProgramIcon = 1202;

// Device choice dialog (dialog 103).
constexpr int kDeviceList = 40000;
constexpr int kChoose = IDOK;
constexpr int kCancel = IDCANCEL;

constexpr int kLockBytes = 250;  // the lock's table: cells 1..250
constexpr size_t kCells = 251;   // the program's table: cells 0..250

inline const char kMainCaption[] = "QT52804-WH     Program narzędziowy - ver. 1.0 (2017.06.17)";
inline const char kErrorCaption[] = "Błąd";
inline const char kNoChipIdLibrary[] = "Nie można załadować biblioteki FTChipID.dll";
inline const char kNoDriverLibrary[] = "Nie można załadować biblioteki FTD2XX.dll";
inline const char kNoMainWindow[] = "Błąd utworzenia głównego okna programu";
inline const char kDialogCaption[] = "Wybierz interfejs USB";
inline const char kCaptionWithCount[] = "Wybierz interfejs USB - liczba wykrytych urządzeń: ";
inline const char kPrompt[] = "Wybierz interfejs z listy poniżej:";
inline const char kEnumerationFailed[] = "Błąd w procedurze wykrycia podłączonych urządzeń";
inline const char kNoInterface[] = "Nie wykryto FT232RL lub FT245RL";
inline const char kNodeListFailed[] = "Błąd w procedurze pobierania numeru seryjnego urządzenia";
inline const char kOpenFailed[] = "Błąd otwarcia urządzenia - sprawdź czy urządzenie jest podłączone";
inline const char kSendFailed[] = "Błąd wysłania zapytania do urządzenia";
inline const char kReadFailed[] = "Błąd odczytu danej z urządzenia";
inline const char kCannotOpen[] = "Błąd otwarcia pliku";
inline const char kCannotWrite[] = "Błąd zapisu pliku";
inline const char kCannotRead[] = "Błąd odczytu pliku";
inline const char kFileTooLong[] = "Plik jest za długi - to nie jest plik z kluczami zamka";
inline const char kFileTooShort[] = "Plik jest za krótki - to nie jest plik z kluczami zamka";
inline const char kProgramCaption[] = "QT52804-WH";
// The question after a whole write where no copy of the lock's table was
// kept (the lock sent only part of it, and the locksmith wrote all the same).
inline const char kCheckQuestion[] =
    "Dane zostały wysłane do zamka.\n\nSprawdzić zapis? Program odczyta dane z zamka i porówna je z wysłanymi.";
// The question after a whole write, naming the copy of the table the lock held.
inline std::string CheckQuestionNaming(const std::string &copyPath)
{
    return "Dane zostały wysłane do zamka.\nPoprzednie dane zamka zapisano w pliku:\n" + copyPath +
           "\n\nSprawdzić zapis? Program odczyta dane z zamka i porówna je z wysłanymi.";
}
// The lock sent only part of its table before a write: no copy can be kept.
inline std::string NoCopyQuestion(int received)
{
    return "Zamek odesłał tylko " + std::to_string(received) +
           " z 250 bajtów swoich danych, więc program nie może zachować ich kopii.\n\nZapisać mimo to dane do zamka?";
}
// The copy could not be kept in its folder: nothing was sent.
inline std::string CopyNotKept(const std::string &copiesFolder)
{
    return "Nie udało się zapisać kopii danych zamka w folderze:\n" + copiesFolder +
           "\n\nDane nie zostały wysłane do zamka.";
}
// The second line of an exchange's message when its end closed the interface.
inline const char kInterfaceClosed[] = "Interfejs został zamknięty: podłącz kabel i wybierz interfejs ponownie.";
inline std::string Closed(const std::string &message)
{
    return message + "\n" + kInterfaceClosed;
}
inline std::string ShortRead(int received)
{
    return "Odczytano tylko " + std::to_string(received) + " z 250 bajtów";
}
inline const char kCheckPassed[] = "Zapis sprawdzony: dane w zamku są takie same jak wysłane.";
// The check's error reports, written out here as the user reads them.
inline std::string KeysDiffer(const std::string &keys)
{
    return "Dane w zamku różnią się od wysłanych w kluczach: " + keys + ".\nZapisz dane do zamka jeszcze raz.";
}
// The check got part of the table back: on an interface that is still
// there, the advice is the comparison (a read would replace the table sent).
inline std::string CheckFailedLine(int received)
{
    return "Nie udało się sprawdzić zapisu: zamek odesłał " + std::to_string(received) + " z 250 bajtów.";
}
inline std::string CheckFailed(int received)
{
    return CheckFailedLine(received) + "\nPorównaj dane z zamkiem, aby sprawdzić zapis.";
}
inline std::string CheckFailedClosed(int received)
{
    return Closed(CheckFailedLine(received));
}
// A write cut short after "W": `sent` data bytes went to the lock.
inline std::string WriteInterrupted(int sent)
{
    return "Zapis przerwany: do zamka wysłano " + std::to_string(sent) +
           " z 250 bajtów. Zamek mógł zostać z niepełną tablicą kluczy. Wybierz interfejs ponownie i zapisz dane "
           "do zamka jeszcze raz.";
}
// "Porównaj dane z zamkiem": its three boxes of its own.
inline const char kLockSame[] = "Dane w zamku są takie same jak w programie.";
// The same for a table from a file of the earlier format, compared without key 50's last byte.
inline const char kLockSameWithoutLastByte[] =
    "Dane w zamku są takie same jak w programie (bez ostatniego bajtu klucza 50, którego plik nie zawiera).";
inline std::string LockDiffers(const std::string &keys)
{
    return "Dane w zamku różnią się od danych w programie w kluczach: " + keys + ".";
}
inline std::string CompareFailed(int received)
{
    return "Nie udało się porównać: zamek odesłał " + std::to_string(received) + " z 250 bajtów.";
}
// Where a write keeps its copy of the lock's table, in the user's Documents.
inline std::string CopiesFolderIn(const std::string &documents)
{
    return qtd::JoinPath(qtd::JoinPath(documents, "QT52804"), "Kopie zamków");
}

// The line above the view.
inline const char kNoTableSource[] = "Dane w programie: brak";
inline std::string FileSource(const std::string &name, bool withoutLastByte = false)
{
    return "Dane w programie: plik " + name + (withoutLastByte ? " (bez ostatniego bajtu klucza 50)" : "");
}
inline const char kLockSourcePrefix[] = "Dane w programie: odczytane z zamka ";

// After a file of the earlier format has loaded: a warning owned by the main window.
inline const char kOldFormatWarning[] = "Plik ma dawny format (250 bajtów danych): nie ma w nim ostatniego bajtu "
                                        "klucza 50. Ten bajt pozostał taki, jak przed wczytaniem pliku.";
inline const char kOpenTitle[] = "Otwórz plik";
inline const char kSaveTitle[] = "Zapisz plik";
inline const char *const kFileTypes[] = {"Pliki binarne (*.dat)", "Wszystkie pliki"};

using Bytes = std::vector<unsigned char>;

// The view of the first `count` of these bytes (the lock's bytes, cell 1
// first): "NN:  " and five bytes as upper-case hex a row, "\r\n" after every
// complete row, none after a partial last row.
inline std::string ExpectedView(const Bytes &bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; i++) {
        char piece[8];
        if (i % 5 == 0) {
            std::snprintf(piece, sizeof piece, "%02d:  ", (int)(i / 5 + 1));
            text += piece;
        }
        std::snprintf(piece, sizeof piece, "%02X", bytes[i]);
        text += piece;
        if (i % 5 == 4)
            text += "\r\n";
    }
    return text;
}

// The view of a whole table of cells 0..250 (cell 0 is never shown).
inline std::string ExpectedViewOfTable(const Bytes &cells)
{
    return ExpectedView(Bytes(cells.begin() + 1, cells.end()), kLockBytes);
}

// The key file of these cells: each 0x0A stored as 0x0D 0x0A.
inline Bytes KeyFileOf(const Bytes &cells)
{
    Bytes file;
    for (unsigned char c : cells) {
        if (c == 0x0A)
            file.push_back(0x0D);
        file.push_back(c);
    }
    return file;
}

// Key files at the edges of the sizes the program takes: cells 0..249 at
// least (the earlier format), cells 0..250 at most, counted after the 0x0D
// 0x0A pairs are undone (0x1A counts as data). A file of the earlier
// format loads, and then the program warns that it lacks key 50's last byte.
enum class SizeVerdict { TooShort, Loads, TooLong };

struct KeyFileSizeCase {
    const char *name;
    Bytes cells; // the data the file holds
    SizeVerdict verdict;
    bool oldFormatWarning = false; // the earlier format: it loads, with kOldFormatWarning
    Bytes File() const { return KeyFileOf(cells); }
};

inline std::vector<KeyFileSizeCase> KeyFileSizeCases()
{
    // Bytes that the format stores as they are, and that no table of zeros has.
    auto plain = [](size_t count) {
        Bytes cells(count);
        for (size_t i = 0; i < count; i++)
            cells[i] = (unsigned char)(0x21 + i * 7 % 0xD0);
        return cells;
    };
    auto withByte = [](Bytes cells, size_t at, unsigned char byte) {
        cells[at] = byte;
        return cells;
    };
    return {
        {"empty file", {}, SizeVerdict::TooShort},
        {"one byte", plain(1), SizeVerdict::TooShort},
        {"249 bytes", plain(249), SizeVerdict::TooShort},
        {"249 line feeds written as 498 bytes of 0x0D 0x0A pairs", Bytes(249, 0x0A), SizeVerdict::TooShort},
        {"250 bytes, the earlier format", plain(250), SizeVerdict::Loads, true},
        {"250 data bytes, one a line feed written as 0x0D 0x0A: 251 bytes", withByte(plain(250), 117, 0x0A),
         SizeVerdict::Loads, true},
        {"250 data bytes ending in 0x1A", withByte(plain(250), 249, 0x1A), SizeVerdict::Loads, true},
        {"251 bytes, the whole table", plain(251), SizeVerdict::Loads},
        {"251 data bytes ending in 0x1A", withByte(plain(251), 250, 0x1A), SizeVerdict::Loads},
        {"251 line feeds written as 502 bytes", Bytes(251, 0x0A), SizeVerdict::Loads},
        {"252 bytes", plain(252), SizeVerdict::TooLong},
    };
}

inline bool WriteBytes(const std::string &winePath, const Bytes &bytes)
{
    return qtd::WriteFileBytes(winePath, std::string(bytes.begin(), bytes.end()));
}

inline bool WriteText(const std::string &winePath, const std::string &text)
{
    return WriteBytes(winePath, Bytes(text.begin(), text.end()));
}

// Rewrites a scenario while the program runs, as interfaces plugged in or
// out: the stand-ins see it at their next listing. The last-write time is
// moved on if the rewrite did not change it, so the change always shows.
inline bool RewriteScenario(const std::string &winePath, const std::string &text)
{
    WIN32_FILE_ATTRIBUTE_DATA before, after;
    if (!GetFileAttributesExA(winePath.c_str(), GetFileExInfoStandard, &before) || !WriteText(winePath, text) ||
        !GetFileAttributesExA(winePath.c_str(), GetFileExInfoStandard, &after))
        return false;
    if (CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime) > 0)
        return true;
    ULARGE_INTEGER t;
    t.LowPart = before.ftLastWriteTime.dwLowDateTime;
    t.HighPart = before.ftLastWriteTime.dwHighDateTime;
    t.QuadPart += 10000000;  // one second on
    FILETIME later = {t.LowPart, t.HighPart};
    HANDLE file = CreateFileA(winePath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool moved = SetFileTime(file, nullptr, nullptr, &later) != 0;
    CloseHandle(file);
    return moved;
}

}  // namespace qtui
