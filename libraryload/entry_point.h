// A library's entry point as the function-pointer type it is called
// through; NULL when there is no module or it lacks the name.
#pragma once

#include <windows.h>

template <typename Pointer>
inline Pointer EntryPoint(HMODULE module, const char *name)
{
    // Through void (*)(void), the generic function pointer type, to keep the compiler's cast check quiet.
    return module == NULL ? NULL
                          : reinterpret_cast<Pointer>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}
