#include "key_table.h"

// All zero at start; fills only ever overwrite the cells they reach.
unsigned char tablica_z_danymi[TABLE_CELLS];
int TablicaBezOstatniegoBajtu;
