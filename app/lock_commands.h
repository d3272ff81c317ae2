// The main window's lock commands: "Odczytaj dane z zamka" and "Zapisz dane do zamka".
#pragma once

void ReadData();
void WriteData();
