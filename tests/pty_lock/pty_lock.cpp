// The lock QT52804-WH on a Linux pseudo-terminal, for the bridge's tests:
// the program under Wine opens the terminal's other end as a COM port and
// talks to this lock as to one on a real line at 9600 baud. The lock itself
// is the simulator's (sim/lock_core.cpp); this program gives it a line:
//  - bytes written to the port reach the lock at 9600-baud pace (10 bits a
//    byte, 8N1), whatever the speed they were written at;
//  - its answer to "R" leaves one byte every 1.04 ms;
//  - at every command byte it records the terminal's settings as the
//    kernel holds them, the speed also where it was set through termios2
//    (BOTHER, as Wine 10 sets it); the bridge must have set 9600 8N1, raw;
//  - it can fall silent, answer short, or hang up in the middle.
// Everything it sees goes to a log, one line an event, with the time in
// milliseconds since its start. It ends when the stop file appears, when
// the lease file has not been renewed for --lease-seconds (whoever started
// it has gone; under Wine it is nobody's child, so its parent tells
// nothing), or after --max-seconds.
//
// Usage: pty_lock --link PATH --table FILE --log FILE [--stop FILE]
//                 [--lease FILE] [--lease-seconds S] [--answer full|silent|first:N]
//                 [--guard-ms MS] [--hangup-after-answer N] [--hangup-on-write]
//                 [--max-seconds S]
#include "line_settings.h"
#include "lock_core.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const int64_t BYTE_US = 10 * 1000000 / 9600;  // 1041 us: start bit, 8 data bits, stop bit
// Closing the line throws away what the port's user has not read yet; a
// hang-up "after N bytes" waits this long at most for the reader to take them.
const int64_t DRAIN_US = 3000000;

struct Options {
    std::string link, table, log, stop, lease;
    int lease_seconds = 15;
    int answer = LOCK_TABLE_SIZE;
    int guard_ms = 400;
    int hangup_after_answer = -1;   // -1: never
    bool hangup_on_write = false;
    int max_seconds = 600;
};

int64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

int64_t g_start_us;
FILE *g_log;

void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *fmt, ...) {
    fprintf(g_log, "%lld ", (long long)((now_us() - g_start_us) / 1000));
    va_list ap;
    va_start(ap, fmt);
    vfprintf(g_log, fmt, ap);
    va_end(ap);
    fputc('\n', g_log);
    fflush(g_log);
}

[[noreturn]] void die(const char *what) {
    if (g_log) log_line("FAILED %s: %s", what, strerror(errno));
    fprintf(stderr, "pty_lock: %s: %s\n", what, strerror(errno));
    exit(2);
}

class FileLockHost : public LockHost {
public:
    explicit FileLockHost(const std::string &path) : path_(path) {}
    void note(const char *text) override { log_line("%s", text); }
    bool keep_table(const unsigned char *table) override {
        FILE *f = fopen(path_.c_str(), "wb");
        bool kept = f && fwrite(table, 1, LOCK_TABLE_SIZE, f) == (size_t)LOCK_TABLE_SIZE;
        if (f && fclose(f) != 0) kept = false;
        return kept;
    }

private:
    std::string path_;
};

// The line settings the port's user has made, as the lock would feel them.
// On Linux the master end reports the terminal's (slave's) settings.
unsigned long record_settings(int master, unsigned char command) {
    LineSettings t;
    if (!read_line_settings(master, t)) {
        log_line("TERMIOS 0x%02X unreadable", command);
        return 0;
    }
    int bits = (t.cflag & CSIZE) == CS8 ? 8 : (t.cflag & CSIZE) == CS7 ? 7 : (t.cflag & CSIZE) == CS6 ? 6 : 5;
    const char *parity = !(t.cflag & PARENB) ? "none" : (t.cflag & PARODD) ? "odd" : "even";
    // Raw: nothing added, dropped or turned into another byte, no echo, no
    // signals. (Ignoring a break the lock never sends does no harm.)
    bool raw = !(t.lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) && !(t.oflag & OPOST) &&
               !(t.iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK)) &&
               !(t.cflag & CRTSCTS) && t.vmin <= 1;
    log_line("TERMIOS 0x%02X speed=%lu/%lu bits=%d parity=%s stop=%d flow=%s raw=%s iflag=0x%x oflag=0x%x "
             "lflag=0x%x cflag=0x%x",
             command, t.in_speed, t.out_speed, bits, parity, (t.cflag & CSTOPB) ? 2 : 1,
             (t.cflag & CRTSCTS) ? "rts/cts" : (t.iflag & (IXON | IXOFF)) ? "xon/xoff" : "none", raw ? "yes" : "no",
             t.iflag, t.oflag, t.lflag, t.cflag);
    // A byte only reaches the lock intact at its own rate and format (the
    // lock judges the rate; 1 stands for a format that garbles any byte).
    bool right = t.in_speed == t.out_speed && bits == 8 && !(t.cflag & PARENB) && !(t.cflag & CSTOPB);
    return right ? t.out_speed : 1;
}

// Whether the lease file was renewed within `seconds` (a missing one is not).
bool lease_alive(const std::string &path, int seconds) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return time(nullptr) - st.st_mtime <= seconds;
}

// Points `link` at `target` in one step (a new link renamed over the old one).
void point_link(const std::string &link, const std::string &target) {
    std::string temp = link + ".new";
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) die("symlink");
    if (rename(temp.c_str(), link.c_str()) != 0) die("rename");
}

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--hangup-on-write") {
            o.hangup_on_write = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--link") o.link = v;
        else if (a == "--table") o.table = v;
        else if (a == "--log") o.log = v;
        else if (a == "--stop") o.stop = v;
        else if (a == "--lease") o.lease = v;
        else if (a == "--lease-seconds") o.lease_seconds = atoi(v.c_str());
        else if (a == "--guard-ms") o.guard_ms = atoi(v.c_str());
        else if (a == "--hangup-after-answer") o.hangup_after_answer = atoi(v.c_str());
        else if (a == "--max-seconds") o.max_seconds = atoi(v.c_str());
        else if (a == "--answer") {
            if (v == "full") o.answer = LOCK_TABLE_SIZE;
            else if (v == "silent") o.answer = 0;
            else if (v.compare(0, 6, "first:") == 0) o.answer = atoi(v.c_str() + 6);
            else return false;
            if (o.answer < 0 || o.answer > LOCK_TABLE_SIZE) return false;
        } else return false;
    }
    return !o.link.empty() && !o.table.empty() && !o.log.empty();
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        fprintf(stderr, "usage: pty_lock --link PATH --table FILE --log FILE [--stop FILE] [--lease FILE]\n"
                        "       [--lease-seconds S] [--answer full|silent|first:N] [--guard-ms MS]\n"
                        "       [--hangup-after-answer N] [--hangup-on-write] [--max-seconds S]\n");
        return 2;
    }
    g_start_us = now_us();
    g_log = fopen(o.log.c_str(), "a");
    if (!g_log) die("log");

    LockCore lock;
    lock.answer_count = o.answer;
    lock.guard_us = (int64_t)o.guard_ms * 1000;
    lock.needs_break = false;   // a pseudo-terminal carries no break
    if (FILE *f = fopen(o.table.c_str(), "rb")) {
        size_t got = fread(lock.table, 1, sizeof lock.table, f);
        fclose(f);
        if (got < sizeof lock.table) log_line("TABLE %s has %zu bytes, the rest reads as zeros", o.table.c_str(), got);
    } else {
        log_line("TABLE %s missing, the table reads as zeros", o.table.c_str());
    }
    lock_core_reset_session(lock);
    FileLockHost host(o.table);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) die("posix_openpt");
    const char *slave_name = ptsname(master);
    if (!slave_name) die("ptsname");
    std::string slave_path = slave_name;
    // Our own hold on the terminal end: without one, the master end reads
    // only errors while the port is closed.
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) die("open slave");
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    point_link(o.link, slave_path);
    log_line("READY %s", slave_path.c_str());

    std::vector<unsigned char> pending;   // answer bytes still to send
    int64_t next_send = 0;                // when the first of them leaves
    int64_t line_free = 0;                // bytes towards the lock occupy the line until then
    int sent = 0;
    bool hung_up = false;
    int64_t drain_until = -1;             // >= 0: hanging up once the reader has all bytes
    int64_t end_us = g_start_us + (int64_t)o.max_seconds * 1000000;
    int64_t next_lease_check = 0;

    auto hang_up = [&](const char *when) {
        close(master);
        close(slave);
        master = slave = -1;
        hung_up = true;
        pending.clear();
        log_line("HANGUP %s", when);
    };

    for (;;) {
        int64_t now = now_us();
        if (now >= end_us) {
            log_line("STOP after %d s", o.max_seconds);
            break;
        }
        if (!o.lease.empty() && now >= next_lease_check) {
            next_lease_check = now + 1000000;
            if (!lease_alive(o.lease, o.lease_seconds)) {
                log_line("STOP the lease ran out");
                break;
            }
        }
        if (!o.stop.empty() && access(o.stop.c_str(), F_OK) == 0) {
            log_line("STOP asked");
            break;
        }
        if (!hung_up && drain_until >= 0) {
            int unread = 0;
            if (ioctl(slave, FIONREAD, &unread) != 0 || unread == 0 || now >= drain_until)
                hang_up(("after " + std::to_string(sent) + " answer bytes, " + std::to_string(unread) + " unread").c_str());
        }
        // Send what is due, one byte at its time.
        while (!hung_up && drain_until < 0 && !pending.empty() && now >= next_send) {
            if (o.hangup_after_answer >= 0 && sent == o.hangup_after_answer) {
                drain_until = now + DRAIN_US;
                break;
            }
            ssize_t w = write(master, &pending.front(), 1);
            if (w != 1) {
                if (errno == EAGAIN) break;
                die("write");
            }
            pending.erase(pending.begin());
            sent++;
            next_send += BYTE_US;
            if (pending.empty()) log_line("SENT %d bytes", sent);
        }
        int64_t wait_us = 50000;   // a look at the stop file now and then
        if (!hung_up && drain_until >= 0) wait_us = 1000;
        else if (!hung_up && !pending.empty()) wait_us = next_send > now ? next_send - now : 0;
        pollfd p = {master, POLLIN, 0};
        timespec ts = {(time_t)(wait_us / 1000000), (long)(wait_us % 1000000) * 1000};
        int r = hung_up ? ppoll(nullptr, 0, &ts, nullptr) : ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) die("poll");
        if (r <= 0 || hung_up || !(p.revents & POLLIN)) continue;

        unsigned char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == EIO) continue;   // no one has the port open
            die("read");
        }
        int64_t arrived = now_us();
        for (ssize_t i = 0; i < n; i++) {
            // The byte occupies the line for one byte time after the line is free.
            int64_t start = arrived > line_free ? arrived : line_free;
            line_free = start + BYTE_US;
            unsigned long baud = LOCK_BAUD;
            if (!lock.writing) baud = record_settings(master, buf[i]);
            log_line("GOT 0x%02X line=%lld.%03lld", buf[i], (long long)((line_free - g_start_us) / 1000),
                     (long long)((line_free - g_start_us) % 1000));
            int answer = lock_core_receive(lock, buf[i], line_free, baud, false, host);
            if (o.hangup_on_write && lock.writing) {
                hang_up("at W");
                break;
            }
            if (answer > 0) {
                if (pending.empty()) {
                    next_send = line_free + BYTE_US;
                    sent = 0;
                }
                pending.insert(pending.end(), lock.table, lock.table + answer);
            } else if (answer == 0 && o.hangup_after_answer == 0 && buf[i] == 'R' && !lock.writing) {
                hang_up("after 0 answer bytes, 0 unread");
                break;
            }
        }
    }
    // Leave the link alone if a newer lock already took it over.
    char target[256];
    ssize_t len = readlink(o.link.c_str(), target, sizeof target - 1);
    if (len > 0) {
        target[len] = '\0';
        if (slave_path == target) unlink(o.link.c_str());
    }
    return 0;
}
