// The main window's key-file commands: "Odczytaj dane z pliku" and "Zapisz dane do pliku".
#pragma once

void OpenDataFile();
void SaveDataFile();
