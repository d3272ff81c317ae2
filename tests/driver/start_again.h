// When Wine, not the program, fails a start of the program under test, the
// driver starts it again: at most twice for one program, each time said on
// a line of its own. Wine fails a start in two ways, both before any of
// the program's code runs:
//  - CreateProcess fails (seen: ERROR_INTERNAL_ERROR, 1359, 30 ms after the
//    call: the new process ended before Wine had it running; and
//    ERROR_FILE_NOT_FOUND right after an earlier instance was killed);
//  - the process ends in the system's loader, which ends it with the
//    status of what went wrong there (a library it imports missing, or one
//    whose initialisation failed, under Wine user32's connection to the
//    display, say) before it calls the program's entry point.
// A start in which the program ran is never made again, whatever became of
// it: its exit code, a crash (an exception's status) or a hang is the
// program's own, and the tests are there to see it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace qtd {

// How many times one program may be started again.
constexpr int kMostStartsAgain = 2;

// Whether a process that ended with this status was ended by the loader
// before the program's entry point: the statuses the loader ends a
// process with, none of which the program's code can end it with (its
// own ends are the codes it returns and, when it crashes, an exception's
// status).
bool EndedInTheLoader(DWORD exitCode);

// Counts the new starts of one program and tells each of them.
class StartAgain {
public:
    using Say = std::function<void(const std::string &line)>;
    // `say` gets each line to tell (without its line end); by default it
    // goes to the standard output on a line of its own.
    explicit StartAgain(Say say = nullptr);

    // CreateProcess of `program` failed with `error`: the program never
    // ran. True when it is to be started again (and said so).
    bool AfterCreateFailed(const std::string &program, DWORD error);
    // A process of `program` that CreateProcess made has ended with
    // `exitCode`. True when the loader ended it and it is to be started
    // again (and said so); false when the program ran, or no new start is
    // left.
    bool AfterEnd(const std::string &program, DWORD exitCode);

    // How many new starts were made so far.
    int Made() const { return made_; }

    // Calls `create` (CreateProcess, say: true when it made the process,
    // else false with its error in *error) until it makes the process or
    // no new start is left, calling `pause` before each new start. True
    // when the process was made; else *error holds the last error.
    bool Create(const std::string &program, const std::function<bool(DWORD *error)> &create,
                const std::function<void()> &pause, DWORD *error);

private:
    bool Again(const std::string &why);

    Say say_;
    int made_ = 0;
};

}  // namespace qtd
