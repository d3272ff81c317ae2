// What the bridge's tests run: the program and the bridge libraries of one
// architecture, the lock table they use, and the bytes a serial line is
// most likely to spoil. The program and libraries come from here only: by
// default the build's own (x64); QT52804_BRIDGE_TEST_EXE and
// QT52804_BRIDGE_TEST_DIR (Unix paths) point the same tests at another
// build, e.g. dist/x86/qt52804.exe and dist/x86/com under 32-bit Wine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifndef QT52804_EXE
#define QT52804_EXE ""
#endif
#ifndef QT52804_BRIDGE_DIR
#define QT52804_BRIDGE_DIR ""
#endif

namespace bridgetest {

inline std::string EnvOr(const char *name, const char *fallback)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string(fallback);
}

// Unix paths.
inline std::string ProgramExe() { return EnvOr("QT52804_BRIDGE_TEST_EXE", QT52804_EXE); }
inline std::string BridgeDir() { return EnvOr("QT52804_BRIDGE_TEST_DIR", QT52804_BRIDGE_DIR); }
inline std::string BridgeLibrary(const char *name) { return BridgeDir() + "/" + name; }

// The description field holds 63 characters and its closing zero.
constexpr size_t kDescriptionRoom = 63;

// Whether `description` names the test port: the Linux path of its link, or,
// where a deep checkout makes that path too long for the field, "..." and
// the path's end, which keeps the link's own name.
inline bool DescribesTestPort(const std::string &description, const std::string &linkPath)
{
    if (linkPath.size() <= kDescriptionRoom)
        return description == linkPath;
    const std::string end = description.size() > 3 ? description.substr(3) : std::string();
    const std::string name = linkPath.substr(linkPath.rfind('/'));
    return description.size() <= kDescriptionRoom && description.compare(0, 3, "...") == 0 &&
           linkPath.size() > end.size() && linkPath.compare(linkPath.size() - end.size(), end.size(), end) == 0 &&
           end.find(name) != std::string::npos;
}

// Bytes a terminal left in its cooked state, or a line with flow control or
// character translation, would drop, add or change: NUL, LF, CR, XON, XOFF,
// Ctrl-Z, the terminal's interrupt, end-of-file, erase, kill, quit and
// literal-next characters, and 0xFF.
const std::vector<unsigned char> kTouchyBytes = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0xFF, 0x03,
                                                 0x04, 0x7F, 0x15, 0x1C, 0x16, 0x12, 0x17, 0x0F};

// 250 bytes, all different except where the touchy ones are put: at the
// start, in the middle and at the end, so a byte lost, doubled, shifted or
// changed anywhere shows. `seed` gives another table.
inline std::vector<unsigned char> Table(unsigned seed)
{
    std::vector<unsigned char> table(250);
    for (int i = 0; i < 250; i++)
        table[i] = (unsigned char)(i * 73 + 29 + seed * 101);
    const size_t n = kTouchyBytes.size();
    for (size_t k = 0; k < n; k++) {
        table[k] = kTouchyBytes[k];
        table[117 + k] = kTouchyBytes[(k + seed) % n];
        table[250 - n + k] = kTouchyBytes[(k + 2 * seed) % n];
    }
    return table;
}

}  // namespace bridgetest
