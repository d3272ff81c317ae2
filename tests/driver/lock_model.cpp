// The lock model seen from the Windows side (see lock_model.h).
#include "lock_model.h"

#include "qt_driver.h"

#include <algorithm>
#include <cstdlib>

#ifndef QT52804_PTY_LOCK
#define QT52804_PTY_LOCK ""
#endif

namespace qtd {

namespace {

// The model's own limit on its life, should nobody stop it.
constexpr int kModelMaxSeconds = 900;
// The model ends when its lease is this old; it is renewed this often.
constexpr int kLeaseSeconds = 15;
// Far shorter than the lease: at 2 s against 15 s, several renewals in a row can come late before
// the model gives up.
constexpr DWORD kLeaseRenewMs = 2000;

// Replaces the whole file. Empty `bytes` leave an empty file, which is how the stop file and the
// first lease are made.
bool WriteAll(const std::string &winePath, const std::vector<unsigned char> &bytes)
{
    HANDLE file = CreateFileA(winePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size();
    // CloseHandle stands first so that the file is closed even when the write failed; the other
    // way round, && would skip it.
    return CloseHandle(file) && ok;
}

}  // namespace

std::string ToUnixPath(const std::string &winePath)
{
    std::string out = winePath;
    // Only drive Z: is taken off, since Wine maps it to the Unix root; a path on another drive
    // keeps its letter.
    if (out.size() >= 2 && (out[0] == 'Z' || out[0] == 'z') && out[1] == ':')
        out = out.substr(2);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Goes through the values of Wine's port key, each a COM name with the path it leads to, and takes
// the first whose path ends in the test link's name. `port` is filled only on success, `why` only
// on failure.
bool FindTestPort(TestPort *port, std::string *why)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        *why = "no HKLM\\Software\\Wine\\Ports (not a Wine prefix?)";
        return false;
    }
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        char name[64], data[1024];
        // One byte less than the buffer, so that the terminator set below still fits after a value
        // of the greatest length.
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, (BYTE *)data, &dataSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        // A registry string may be stored without its terminating zero.
        data[dataSize] = '\0';
        std::string link = data;
        size_t cut = link.find_last_of('/');
        // Compares the last part of the path only, so the link may lie in any folder.
        if (cut != std::string::npos && link.substr(cut + 1) == kTestPortLinkName) {
            port->name = name;
            port->linkPath = link;
            found = true;
        }
    }
    RegCloseKey(key);
    if (!found)
        *why = std::string("no test port (a link named ") + kTestPortLinkName +
               ") in HKLM\\Software\\Wine\\Ports: run scripts/register-test-port (scripts/run-tests does)";
    return found;
}

LockModel::~LockModel()
{
    // Stop also joins the lease thread; destroying a std::thread that is still joinable would end
    // the program.
    Stop();
}

bool LockModel::Fail(const std::string &message)
{
    error_ = message;
    return false;
}

bool LockModel::Start(const std::string &dir, const TestPort &port, const std::vector<unsigned char> &table,
                      const LockModelOptions &options)
{
    error_.clear();
    if (running_)
        return Fail("the lock model was already started");
    std::string program = QT52804_PTY_LOCK;
    if (program.empty())
        return Fail("QT52804_PTY_LOCK is not defined");
    dir_ = dir;
    // CreateDirectoryA makes one level at a time, so the parent comes first. The results are not
    // looked at, as the folders may exist already; a folder that is really missing shows up when
    // the table is written.
    CreateDirectoryA(dir_.substr(0, dir_.find_last_of('\\')).c_str(), nullptr);
    CreateDirectoryA(dir_.c_str(), nullptr);
    log_ = JoinPath(dir_, "lock.log");
    table_ = JoinPath(dir_, "lock.bin");
    stop_ = JoinPath(dir_, "lock.stop");
    lease_ = JoinPath(dir_, "lock.lease");
    // An old log could hold a READY line, which the wait below would take for the new model's. An
    // old stop file is the very signal that Stop gives.
    DeleteFileA(log_.c_str());
    DeleteFileA(stop_.c_str());
    if (!WriteAll(table_, table))
        return Fail("cannot write " + table_);
    if (!WriteAll(lease_, {}))
        return Fail("cannot write " + lease_);

    // Wine starts a Linux program as it starts a Windows one; its process
    // handle cannot be waited for, so the model tells through its log.
    std::string command = "pty_lock --link " + port.linkPath + " --table " + ToUnixPath(table_) + " --log " +
                          ToUnixPath(log_) + " --stop " + ToUnixPath(stop_) + " --lease " + ToUnixPath(lease_) +
                          " --lease-seconds " + std::to_string(kLeaseSeconds) + " --answer " + options.answer +
                          " --guard-ms " + std::to_string(options.guardMs) + " --max-seconds " +
                          std::to_string(kModelMaxSeconds);
    // 0 is a real setting and is passed on; only a negative value leaves the option out.
    if (options.hangupAfterAnswer >= 0)
        command += " --hangup-after-answer " + std::to_string(options.hangupAfterAnswer);
    if (options.hangupOnWrite)
        command += " --hangup-on-write";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessA wants a command line it may write to, hence the copy with its own terminator.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(ToWinePath(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return Fail("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    // Set before the wait for READY, so that after a failed start Stop, or the destructor, still
    // ends the model and joins the thread.
    running_ = true;
    leaseWanted_ = true;
    // Starts before the wait, which may take 10 s of the 15 s lease.
    leaseKeeper_ = std::thread([this] { RenewLease(); });
    if (!WaitForEvent("READY ", 10000))
        return Fail("the lock model did not get ready:\n" + LogText());
    return true;
}

bool LockModel::Stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (!running_)
        return true;
    running_ = false;
    std::vector<unsigned char> nothing;
    WriteAll(stop_, nothing);
    // The lease is still renewed during this wait, so that the model ends because it was asked to
    // and not because its lease ran out. False after 5 s without a STOP line; the thread is ended
    // in either case.
    bool stopped = WaitForEvent("STOP", 5000);
    leaseWanted_ = false;
    if (leaseKeeper_.joinable())
        leaseKeeper_.join();
    return stopped;
}

void LockModel::RenewLease()
{
    DWORD last = GetTickCount();
    while (leaseWanted_) {
        // Short naps rather than one of the full interval, so that the join in Stop returns soon
        // after leaseWanted_ is cleared.
        Sleep(50);
        // The unsigned difference stays right when the tick count wraps around: from 0xFFFFFF00 to
        // 0x00000100 it gives 512 ms.
        if (GetTickCount() - last < kLeaseRenewMs)
            continue;
        last = GetTickCount();
        std::string stamp = std::to_string(last) + "\n";   // written data always moves the last-write time
        WriteAll(lease_, std::vector<unsigned char>(stamp.begin(), stamp.end()));
    }
}

std::vector<unsigned char> LockModel::Memory() const
{
    std::string bytes = ReadFileBytes(table_);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::string LockModel::LogText() const
{
    return ReadFileBytes(log_);
}

std::vector<std::pair<long, std::string>> LockModel::TimedEvents() const
{
    // Splits each complete log line at its first space: "12 STOP" becomes the time 12 and the
    // event "STOP". A line without a space is left out.
    std::vector<std::pair<long, std::string>> events;
    std::string text = LogText();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;   // a line still being written
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        events.emplace_back(std::atol(line.substr(0, space).c_str()), line.substr(space + 1));
    }
    return events;
}

std::vector<std::string> LockModel::Events() const
{
    std::vector<std::string> events;
    for (const auto &event : TimedEvents())
        events.push_back(event.second);
    return events;
}

std::vector<std::string> LockModel::EventsStartingWith(const std::string &prefix) const
{
    std::vector<std::string> found;
    for (const std::string &event : Events()) {
        // Compares the start of the event only, so "READY " finds the line whatever follows the
        // word.
        if (event.compare(0, prefix.size(), prefix) == 0)
            found.push_back(event);
    }
    return found;
}

bool LockModel::WaitForEvent(const std::string &prefix, DWORD timeoutMs)
{
    // Each try reads the whole log again, so an event logged before this call counts as well. To
    // wait for a repeated event, a caller has to compare counts instead.
    return WaitUntil([&] { return !EventsStartingWith(prefix).empty(); }, timeoutMs);
}

}  // namespace qtd
