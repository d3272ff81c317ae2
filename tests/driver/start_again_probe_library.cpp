// The library start_again_probe imports (see start_again_probe.cpp).
extern "C" __declspec(dllexport) int ProbeLibraryAnswer()
{
    return 52804;
}
