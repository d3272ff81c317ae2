// Each command asks for a file, loads or saves the key table and tells the
// user how it ended.
#include "file_commands.h"

#include "file_dialogs.h"
#include "gui.h"
#include "hex_view.h"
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

void OpenDataFile()
{
    wchar_t fileName[MAX_PATH];
    if (!AskFileToOpen(fileName))
        return;
    std::size_t loaded = 0;
    KeyFileOutcome outcome = LoadKeyFile(fileName, tablica_z_danymi, TABLE_CELLS, &loaded);
    if (outcome != KEY_FILE_OK) {
        ShowError(MainWindow(), FailureText(outcome));
        return;
    }
    ShowDataTable();
    DaneWTablicy = 1;
    AktualizujKontrolki();
}

void SaveDataFile()
{
    wchar_t fileName[MAX_PATH];
    if (!AskFileToSave(fileName))
        return;
    KeyFileOutcome outcome = SaveKeyFile(fileName, tablica_z_danymi, TABLE_CELLS);
    if (outcome != KEY_FILE_OK)
        ShowError(MainWindow(), FailureText(outcome));
}
