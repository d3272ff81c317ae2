// Each command asks for a file, loads or saves the key table and tells the
// user how it ended.
#include "file_commands.h"

#include "file_dialogs.h"
#include "gui.h"
#include "hex_view.h"
#include "polish_text.h"
#include "table_source.h"
#include "window_state.h"
#include "../keytable/key_file.h"
#include "../keytable/key_table.h"

// The report for each way a load or save can fail.
static const char *FailureText(KeyFileOutcome outcome)
{
    switch (outcome) {
    case KEY_FILE_OPEN_FAILED:
        return "Błąd otwarcia pliku";
    case KEY_FILE_READ_FAILED:
        return "Błąd odczytu pliku";
    case KEY_FILE_TOO_LONG:
        return "Plik jest za długi - to nie jest plik z kluczami zamka";
    case KEY_FILE_TOO_SHORT:
        return "Plik jest za krótki - to nie jest plik z kluczami zamka";
    case KEY_FILE_WRITE_FAILED:
        return "Błąd zapisu pliku";
    case KEY_FILE_OK:
        break;
    }
    return NULL;
}

// A file of the earlier format holds cells 0..249 only: the last byte of
// key 50 (cell 250) is still the one the table held before the load, which
// the locksmith must know before writing the table into a lock.
static const char OLD_FORMAT_WARNING[] = "Plik ma dawny format (250 bajtów danych): nie ma w nim ostatniego bajtu "
                                         "klucza 50. Ten bajt pozostał taki, jak przed wczytaniem pliku.";

void OpenDataFile()
{
    wchar_t fileName[MAX_PATH];
    if (!AskFileToOpen(MainWindow(), fileName))
        return;
    std::size_t loaded = 0;
    KeyFileOutcome outcome = LoadKeyFile(fileName, tablica_z_danymi, TABLE_CELLS, &loaded);
    if (outcome != KEY_FILE_OK) {
        ShowError(MainWindow(), FailureText(outcome));
        return;
    }
    TablicaBezOstatniegoBajtu = loaded == KEY_FILE_MIN_CELLS ? 1 : 0;
    ShowDataTable();
    ShowFileAsTableSource(fileName, TablicaBezOstatniegoBajtu != 0);
    DaneWTablicy = 1;
    AktualizujKontrolki();
    if (TablicaBezOstatniegoBajtu)
        PolishMessageBox(MainWindow(), OLD_FORMAT_WARNING, "QT52804-WH", MB_OK | MB_ICONWARNING);
}

void SaveDataFile()
{
    wchar_t fileName[MAX_PATH];
    if (!AskFileToSave(MainWindow(), fileName))
        return;
    // A table whose last byte no file or lock gave is saved without it.
    std::size_t cells = TablicaBezOstatniegoBajtu ? KEY_FILE_MIN_CELLS : TABLE_CELLS;
    KeyFileOutcome outcome = SaveKeyFile(fileName, tablica_z_danymi, cells);
    if (outcome != KEY_FILE_OK)
        ShowError(MainWindow(), FailureText(outcome));
}
