// A program for the driver's own test of new starts (test_start_again.cpp):
// it imports a function of start_again_probe_library, so that without that
// library beside it the loader ends it before main, and otherwise ends with
// the status given as its argument (a number, 0x... allowed).
#include <cstdlib>

extern "C" __declspec(dllimport) int ProbeLibraryAnswer();

int main(int argc, char **argv)
{
    unsigned long status = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0;
    return ProbeLibraryAnswer() == 52804 ? (int)status : 99;
}
