// The commands that load the key table from a key file and save it to one.
#pragma once

void OpenDataFile();
void SaveDataFile();
