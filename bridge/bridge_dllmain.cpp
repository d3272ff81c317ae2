// Entry point of both bridge libraries.
#include "bridge.h"

void bridge_init_state();
void bridge_close_all();

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        bridge_init_state();
        bridge_trace_init(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary: a port left open must not stay taken until the process ends.
        bridge_close_all();
        bridge_trace_close();
    }
    return TRUE;
}
