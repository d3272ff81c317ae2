#include "store_wait.h"

#include <windows.h>

#include "input_drop.h"

#include "../link/store_time.h"

void WaitWhileLockStores()
{
    if (StoreTimeLeftMs() == 0)
        return;
    // The window takes no messages meanwhile, so nothing sets the cursor back.
    HCURSOR before = SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_WAIT));
    WaitUntilTableStored();
    SetCursor(before);
    // A click given meanwhile (a second "Wybierz interfejs USB", say) is
    // not taken as a new command once the wait is over.
    DropInputGivenMeanwhile();
}
