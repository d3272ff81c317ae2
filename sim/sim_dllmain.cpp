// Entry point of the stand-in driver library. Loading only starts the clock;
// the scenario is read on the first call. Unloading by FreeLibrary is traced,
// with the chip-ID library if it is still loaded then: the program must
// release the driver library first.
#include "sim.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        sim_attach(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // reserved is null for FreeLibrary; at process exit we stay quiet.
        // A table a lock has stored by now is kept, as at any call.
        sim_enter();
        sim_leave();
        sim_trace("DETACH %s", sim_module_name());
        if (GetModuleHandleA("FTChipID.dll")) sim_trace("LOADED FTChipID.dll");
        sim_trace_close();
        // Interfaces left open are free again for other programs.
        sim_release_all();
    }
    return TRUE;
}
