// The lock model on a Linux pseudo-terminal (tests/pty_lock), seen from the
// Windows side: the test port it is reached through, starting and stopping
// it, and what it recorded. Used by the bridge's tests and the benchmark.
//
// The test port is a COM port that Wine maps to a fixed link; each model
// points that link at its own pseudo-terminal, so a new model needs no
// change in Wine. scripts/register-test-port registers the port in the Wine
// prefix (Wine reads its ports only when its wineserver starts);
// scripts/run-tests calls it before it starts the wineserver.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qtd {

// The link name that marks the test port among Wine's port settings.
constexpr char kTestPortLinkName[] = "qt52804-test-lock";

struct TestPort {
    std::string name;      // "COM12"
    std::string linkPath;  // Unix path of the link the model points at its terminal
};

// The test port from HKLM\Software\Wine\Ports; false (with the reason) when
// the prefix has none.
bool FindTestPort(TestPort *port, std::string *why);

// "Z:\a\b" -> "/a/b".
std::string ToUnixPath(const std::string &winePath);

struct LockModelOptions {
    std::string answer = "full";   // full | silent | first:N
    int guardMs = 400;             // after "W" the lock ignores data this long
    int hangupAfterAnswer = -1;    // closes the line after this many answer bytes; -1: never
    bool hangupOnWrite = false;    // closes the line when "W" arrives
};

// One run of the lock model. Its files (table, log, stop) live in a folder of
// their own, so that a program's work folder can be wiped without them.
class LockModel {
public:
    LockModel() = default;
    ~LockModel();
    LockModel(const LockModel &) = delete;
    LockModel &operator=(const LockModel &) = delete;

    // Writes the lock's table into `dir` (a Wine path, created and wiped),
    // starts the model on the test port and waits until its terminal is
    // linked. False with the reason in Error().
    bool Start(const std::string &dir, const TestPort &port, const std::vector<unsigned char> &table,
               const LockModelOptions &options = {});
    // Asks the model to end and waits (bounded) until it has.
    bool Stop();
    const std::string &Error() const { return error_; }

    // The lock's memory: its table file, rewritten when it accepts a table.
    std::vector<unsigned char> Memory() const;
    // The model's log lines without their times ("TERMIOS 0x52 speed=9600/9600 ...").
    std::vector<std::string> Events() const;
    // Times (ms since the model's start) with the events, for the benchmark.
    std::vector<std::pair<long, std::string>> TimedEvents() const;
    // The events that start with `prefix`.
    std::vector<std::string> EventsStartingWith(const std::string &prefix) const;
    // Waits until an event starts with `prefix`.
    bool WaitForEvent(const std::string &prefix, DWORD timeoutMs);
    std::string LogText() const;

private:
    bool Fail(const std::string &message);

    // Renews the lease file every few seconds while the model runs: a test
    // that was killed leaves no model behind for long.
    void RenewLease();

    std::string dir_, log_, table_, stop_, lease_;
    bool running_ = false;
    std::string error_;
    std::thread leaseKeeper_;
    std::atomic<bool> leaseWanted_{false};
};

}  // namespace qtd
