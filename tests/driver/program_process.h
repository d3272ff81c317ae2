// What a test learns of the program's process from outside it: the machine
// its file is built for, whether a 32-bit program runs under an emulator
// here, and the current folder the process itself holds.
#pragma once

#include <windows.h>

#include <string>

namespace qtd {

// "x86" or "x64": the machine of a program file's PE header (Unix or Wine
// path); "?" when it cannot be read.
std::string ExecutableMachine(const std::string &programPath);

// How this machine runs 32-bit programs, as scripts/wine-run-x86 found it
// ("native", "emulated (/usr/bin/qemu-i386-static)", ...: the line of
// scripts/x86-probe, in QT52804_X86_RUNS); "" when nobody said.
std::string X86Runs();
// Whether the program file (Unix or Wine path) is a 32-bit program that
// does not run natively here: emulated, or not known to be native.
bool RunsEmulated(const std::string &programPath);

// The current folder of a running process, as the process's own parameters
// hold it (the Wine path, ending with "\"); "" with the reason in *why when
// it cannot be read. `exeName` is the program's file name, which the
// process's parameters must name: it proves the record read is the
// program's own. Works for 64-bit and 32-bit programs, natively and where
// 32-bit Wine runs under an emulator.
std::string CurrentFolderOf(HANDLE process, const std::string &exeName, std::string *why);

}  // namespace qtd
