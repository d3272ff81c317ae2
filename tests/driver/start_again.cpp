// New starts of a program that Wine failed to start (see start_again.h).
#include "start_again.h"

#include <cstdio>

namespace qtd {

namespace {

// The statuses the loader ends a process with when it cannot make it ready
// to run its entry point.
const DWORD kLoaderStatuses[] = {
    0xC0000135,  // STATUS_DLL_NOT_FOUND
    0xC0000138,  // STATUS_ORDINAL_NOT_FOUND
    0xC0000139,  // STATUS_ENTRYPOINT_NOT_FOUND
    0xC0000142,  // STATUS_DLL_INIT_FAILED
    0xC000007B,  // STATUS_INVALID_IMAGE_FORMAT
};

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", (unsigned long)value);
    return text;
}

void SayOnItsOwnLine(const std::string &line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

bool EndedInTheLoader(DWORD exitCode)
{
    for (DWORD status : kLoaderStatuses)
        if (exitCode == status)
            return true;
    return false;
}

StartAgain::StartAgain(Say say) : say_(say ? say : SayOnItsOwnLine) {}

bool StartAgain::Again(const std::string &why)
{
    if (made_ >= kMostStartsAgain)
        return false;
    made_++;
    say_(why + ", before the program ran: starting it again (" + std::to_string(made_) + " of " +
         std::to_string(kMostStartsAgain) + ")");
    return true;
}

bool StartAgain::AfterCreateFailed(const std::string &program, DWORD error)
{
    return Again("Wine could not start " + program + ": CreateProcess failed with error " + std::to_string(error));
}

bool StartAgain::AfterEnd(const std::string &program, DWORD exitCode)
{
    if (!EndedInTheLoader(exitCode))
        return false;
    return Again("Wine could not start " + program + ": the loader ended it with status " + Hex(exitCode));
}

bool StartAgain::Create(const std::string &program, const std::function<bool(DWORD *error)> &create,
                        const std::function<void()> &pause, DWORD *error)
{
    for (;;) {
        *error = 0;
        if (create(error))
            return true;
        if (!AfterCreateFailed(program, *error))
            return false;
        pause();
    }
}

}  // namespace qtd
