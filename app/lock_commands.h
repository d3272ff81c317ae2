// The main window's lock commands: "Odczytaj dane z zamka", "Zapisz dane
// do zamka" and "Porównaj dane z zamkiem".
#pragma once

void ReadData();
void WriteData();
void CompareData();
