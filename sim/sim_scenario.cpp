// Reads the scenario file: which interfaces are attached, what sits on their
// lines, and which calls are made to fail.
#include "sim.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts the blanks off both ends of text, in place.
char *trim(char *text) {
    while (is_blank(*text)) ++text;
    char *end = text + strlen(text);
    while (end > text && is_blank(end[-1])) --end;
    *end = '\0';
    return text;
}

bool same(const char *a, const char *b) { return strcmp(a, b) == 0; }

// Decimal, or hexadecimal with 0x. A leading zero does not mean octal.
bool parse_number(const char *v, long &out) {
    if (!v[0]) return false;
    char *end = nullptr;
    bool hex = strlen(v) > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    unsigned long long n = strtoull(v, &end, hex ? 16 : 10);
    if (*end != '\0' || v[0] == '-') return false;
    out = (long)n;
    return true;
}

// A number from lo to hi, checked before it is narrowed to a long (32 bits
// on Windows), so that a huge one does not wrap into the range.
bool parse_in_range(const char *v, long lo, long hi, long &out) {
    if (!v[0] || v[0] == '-') return false;
    char *end = nullptr;
    bool hex = strlen(v) > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    errno = 0;
    unsigned long long n = strtoull(v, &end, hex ? 16 : 10);
    if (*end != '\0' || errno == ERANGE || n < (unsigned long long)lo || n > (unsigned long long)hi) return false;
    out = (long)n;
    return true;
}

bool parse_yes_no(const char *v, bool &out) {
    if (same(v, "yes") || same(v, "1") || same(v, "true")) { out = true; return true; }
    if (same(v, "no") || same(v, "0") || same(v, "false")) { out = false; return true; }
    return false;
}

bool is_absolute(const char *p) {
    return p[0] && (p[0] == '/' || p[0] == '\\' || p[1] == ':');
}

// Copies at most `limit` characters of value into field (of limit + 1 bytes);
// false when the value was longer.
bool copy_cut(char *field, size_t limit, const char *value) {
    size_t length = strlen(value);
    size_t n = length < limit ? length : limit;
    memcpy(field, value, n);
    field[n] = '\0';
    return length <= limit;
}

// The scenario is UTF-8 text; the driver gives its serial numbers and
// descriptions in the system's ANSI code page, as the maker's driver does.
// Copies the value so converted, cut as copy_cut cuts; false when it was
// longer or has a letter that code page lacks (a '?' stands for it).
bool copy_ansi(char *field, size_t limit, const char *value) {
    wchar_t wide[256];
    char ansi[512];
    BOOL lacking = FALSE;
    // No best fit: a letter the code page lacks becomes '?', not a look-alike.
    // (A system whose ANSI code page is UTF-8 lacks nothing.)
    const bool utf8 = GetACP() == CP_UTF8;
    if (!MultiByteToWideChar(CP_UTF8, 0, value, -1, wide, 256) ||
        !WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1, ansi, sizeof ansi, nullptr,
                             utf8 ? nullptr : &lacking)) {
        copy_cut(field, limit, "");
        return false;   // longer than any field
    }
    return copy_cut(field, limit, ansi) && !lacking;
}

// Adds "line N: <text>" to the scenario's problems.
void problem(Scenario &s, int line_no, const char *fmt, ...) __attribute__((format(gnu_printf, 3, 4)));
void problem(Scenario &s, int line_no, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = sim_vformat(fmt, ap);
    va_end(ap);
    if (!text) return;
    char head[32];
    size_t head_len = (size_t)snprintf(head, sizeof head, "line %d: ", line_no);
    size_t len = strlen(text);
    size_t old = s.problems ? strlen(s.problems) : 0;
    char *grown = (char *)realloc(s.problems, old + head_len + len + 2);
    if (grown) {
        s.problems = grown;
        memcpy(grown + old, head, head_len);
        memcpy(grown + old + head_len, text, len);
        grown[old + head_len + len] = '\n';
        grown[old + head_len + len + 1] = '\0';
    }
    free(text);
}

// A new device with its defaults at the end of the list; null without memory.
DeviceConf *add_device(Scenario &s) {
    DeviceConf *grown = (DeviceConf *)realloc(s.devices, (s.device_count + 1) * sizeof(DeviceConf));
    if (!grown) return nullptr;
    s.devices = grown;
    DeviceConf *d = &s.devices[s.device_count];
    *d = DeviceConf();
    // Each interface has a port of the hub of its own, in the file's order.
    d->location = 0x0211 + (DWORD)s.device_count * 0x10;
    s.device_count++;
    return d;
}

// An answer pauses only with both pause_after and pause_ms: one without the
// other is reported at its line (0: not given) when its [device] ends.
void check_pause(Scenario &s, const DeviceConf *d, int after_line, int ms_line) {
    if (!d) return;
    if (after_line && !ms_line) problem(s, after_line, "pause_after without pause_ms: answers do not pause");
    if (ms_line && !after_line) problem(s, ms_line, "pause_ms without pause_after: answers do not pause");
}

}  // namespace

bool fault_set(FaultTable &table, long number, long status) {
    int at = 0;
    while (at < table.count && table.number[at] < number) ++at;
    if (at < table.count && table.number[at] == number) {
        table.status[at] = status;
        return true;
    }
    if (table.count == SIM_MAX_FAULTS) return false;
    for (int i = table.count; i > at; --i) {
        table.number[i] = table.number[i - 1];
        table.status[i] = table.status[i - 1];
    }
    table.number[at] = number;
    table.status[at] = status;
    ++table.count;
    return true;
}

long fault_at(const FaultTable &table, long number) {
    for (int i = 0; i < table.count; ++i)
        if (table.number[i] == number) return table.status[i];
    return -1;
}

long fault_in_range(const FaultTable &table, long before, long count) {
    for (int i = 0; i < table.count; ++i)
        if (table.number[i] > before && table.number[i] <= before + count) return table.status[i];
    return -1;
}

void scenario_parse(char *text, size_t size, const char *dir, Scenario &s) {
    enum { GLOBAL, DEVICE, FAULTS, OTHER } section = GLOBAL;
    DeviceConf *d = nullptr;
    int pause_after_line = 0, pause_ms_line = 0;   // where the current [device] set them
    size_t pos = 0;
    int line_no = 0;
    while (pos < size) {
        char *line = text + pos;
        char *eol = (char *)memchr(line, '\n', size - pos);
        if (eol) *eol = '\0';
        pos = eol ? (size_t)(eol - text) + 1 : size;
        ++line_no;
        // '#' starts a comment at the line start or after a blank, so a
        // description may still hold one.
        for (size_t i = 0; line[i]; ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line[i] = '\0';
                break;
            }
        line = trim(line);
        if (!line[0]) continue;
        if (line[0] == '[') {
            char *close = strchr(line, ']');
            if (close) *close = '\0';
            const char *name = trim(line + 1);
            check_pause(s, section == DEVICE ? d : nullptr, pause_after_line, pause_ms_line);
            pause_after_line = pause_ms_line = 0;
            if (same(name, "device")) {
                d = add_device(s);
                section = d ? DEVICE : OTHER;
                if (!d) problem(s, line_no, "no memory for another [device]");
            } else if (same(name, "faults")) {
                section = FAULTS;
            } else {
                section = OTHER;
                problem(s, line_no, "unknown section [%s]", name);
            }
            continue;
        }
        char *eq = strchr(line, '=');
        if (!eq) {
            problem(s, line_no, "no '=' in \"%s\"", line);
            continue;
        }
        *eq = '\0';
        const char *key = trim(line);
        char *value = trim(eq + 1);
        long n = 0;
        bool ok = true;
        if (section == GLOBAL) {
            if (same(key, "latency_ms")) {
                ok = parse_in_range(value, 1, 255, n);
                if (ok) s.latency_ms = (int)n;
            } else if (same(key, "timing")) {
                ok = same(value, "real") || same(value, "fast");
                s.fast = same(value, "fast");
            } else problem(s, line_no, "unknown key %s", key);
        } else if (section == DEVICE) {
            if (same(key, "serial")) {
                ok = copy_ansi(d->serial, sizeof d->serial - 1, value);
            } else if (same(key, "description")) {
                ok = copy_ansi(d->description, sizeof d->description - 1, value);
            } else if (same(key, "type")) {
                ok = parse_number(value, n);
                d->type = (DWORD)n;
            } else if (same(key, "location")) {
                // 0: the driver gives no location for it.
                ok = parse_number(value, n);
                if (ok) d->location = (DWORD)n;
            } else if (same(key, "chip_id")) {
                ok = parse_number(value, n);
                d->chip_id = (DWORD)n;
            } else if (same(key, "chip_id_fails")) {
                bool yes = false;
                if (parse_yes_no(value, yes)) d->chip_id_status = yes ? FT_IO_ERROR : 0;
                else ok = parse_number(value, d->chip_id_status);
            } else if (same(key, "lock")) {
                // A path too long for the simulator leaves the line quiet.
                d->lock_path[0] = '\0';
                if (value[0] && is_absolute(value)) ok = sim_windows_path(value, d->lock_path, sizeof d->lock_path);
                else if (value[0])
                    ok = (size_t)snprintf(d->lock_path, sizeof d->lock_path, "%s%s", dir, value) < sizeof d->lock_path;
                if (!ok) d->lock_path[0] = '\0';
            } else if (same(key, "answer")) {
                if (same(value, "full")) d->answer = ANSWER_FULL;
                else if (same(value, "silent")) d->answer = ANSWER_SILENT;
                else if (strncmp(value, "first ", 6) == 0 && parse_number(trim(value + 6), n) && n <= LOCK_TABLE_SIZE) {
                    d->answer = ANSWER_FIRST;
                    d->answer_count = (int)n;
                } else ok = false;
            } else if (strncmp(key, "answer.", 7) == 0) {
                // The answer to one command byte since the open: answer.3 = silent.
                long command = 0;
                int bytes = LOCK_TABLE_SIZE;
                if (!parse_number(key + 7, command) || command < 1) {
                    problem(s, line_no, "bad number in key %s", key);
                } else if (same(value, "full")) {
                } else if (same(value, "silent")) {
                    bytes = 0;
                } else if (strncmp(value, "first ", 6) == 0 && parse_number(trim(value + 6), n) && n >= 0 &&
                           n <= LOCK_TABLE_SIZE) {
                    bytes = (int)n;
                } else ok = false;
                auto &answers = d->answer_of_command;
                if (ok && command >= 1) {
                    if (answers.count == (int)(sizeof answers.command / sizeof answers.command[0])) {
                        problem(s, line_no, "more than %d answers of one command: %s left out",
                                (int)(sizeof answers.command / sizeof answers.command[0]), key);
                    } else {
                        answers.command[answers.count] = command;
                        answers.bytes[answers.count++] = bytes;
                    }
                }
            } else if (same(key, "needs_break")) {
                ok = parse_yes_no(value, d->needs_break);
            } else if (same(key, "reread_lock_file")) {
                ok = parse_yes_no(value, d->reread_lock_file);
            } else if (same(key, "keeps_own_table")) {
                ok = parse_yes_no(value, d->keeps_own_table);
            } else if (same(key, "trickle_ms")) {
                ok = parse_in_range(value, 0, 60000, n);
                if (ok) d->trickle_ms = (int)n;
            } else if (same(key, "write_guard_ms")) {
                ok = parse_number(value, n);
                d->write_guard_ms = (int)n;
            } else if (same(key, "store_ms")) {
                ok = parse_in_range(value, 0, 60000, n);
                if (ok) d->store_ms = (int)n;
            } else if (same(key, "pause_after")) {
                ok = parse_in_range(value, 1, LOCK_TABLE_SIZE - 1, n);
                if (ok) {
                    d->pause_after = (int)n;
                    pause_after_line = line_no;
                }
            } else if (same(key, "pause_ms")) {
                ok = parse_in_range(value, 1, 60000, n);
                if (ok) {
                    d->pause_ms = (int)n;
                    pause_ms_line = line_no;
                }
            } else if (same(key, "pause_answers")) {
                ok = parse_in_range(value, 0, 1000000, n);
                if (ok) d->pause_answers = (int)n;
            } else problem(s, line_no, "unknown key %s", key);
        } else if (section == FAULTS) {
            ok = parse_number(value, n);
            const char *dot = strchr(key, '.');
            char base[64];
            size_t base_length = dot ? (size_t)(dot - key) : strlen(key);
            bool known_length = base_length < sizeof base;
            memcpy(base, key, known_length ? base_length : 0);
            base[known_length ? base_length : 0] = '\0';
            long index = 0;
            bool indexed = dot != nullptr;
            bool stored = true;
            const char *second_dot = dot ? strchr(dot + 1, '.') : nullptr;
            long command = 0, byte = 0;
            if (second_dot && known_length && same(base, "read")) {
                // read.C.N: byte N of the answer to the C-th command byte since the open.
                char first[32];
                size_t length = (size_t)(second_dot - dot - 1);
                bool fits = length < sizeof first;
                memcpy(first, dot + 1, fits ? length : 0);
                first[fits ? length : 0] = '\0';
                if (!fits || !parse_number(first, command) || !parse_number(second_dot + 1, byte) || command < 1 ||
                    byte < 1 || byte > 999)
                    problem(s, line_no, "bad number in key %s", key);
                else
                    stored = fault_set(s.faults.read_of_command, command * 1000 + byte, n);
            }
            else if (indexed && !parse_number(dot + 1, index)) problem(s, line_no, "bad number in key %s", key);
            else if (!known_length) problem(s, line_no, "unknown key %s", key);
            else if (!indexed && same(base, "create_list")) s.faults.create_list = n;
            else if (!indexed && same(base, "list_count")) s.faults.list_count = n;
            else if (!indexed && same(base, "node_list")) s.faults.node_list = n;
            else if (!indexed && same(base, "node_list_count")) s.faults.node_list_count = n;
            else if (!indexed && same(base, "baud")) s.faults.baud = n;
            else if (!indexed && same(base, "command")) s.faults.command = n;
            else if (!indexed && same(base, "unplug_before_open")) s.faults.unplug_before_open = n;
            else if (!indexed && same(base, "unplug_at_read")) {
                ok = ok && n >= 1;
                if (ok) s.faults.unplug_at_read = n;
            }
            else if (indexed && same(base, "unplug_at_read") && index >= 1) {
                ok = ok && n >= 1;
                if (ok) stored = fault_set(s.faults.unplug_of_command, index, n);
            }
            else if (!indexed && same(base, "break")) s.faults.break_on = n;
            else if (indexed && same(base, "open")) stored = fault_set(s.faults.open, index, n);
            else if (indexed && same(base, "command") && index >= 1) stored = fault_set(s.faults.nth_command, index, n);
            else if (indexed && same(base, "write") && index >= 1) stored = fault_set(s.faults.write, index, n);
            else if (indexed && same(base, "read") && index >= 1) stored = fault_set(s.faults.read, index, n);
            else problem(s, line_no, "unknown key %s", key);
            if (!stored) problem(s, line_no, "more than %d faults of one kind: %s left out", SIM_MAX_FAULTS, key);
        }
        if (!ok) problem(s, line_no, "bad value for %s: %s", key, value);
    }
    check_pause(s, section == DEVICE ? d : nullptr, pause_after_line, pause_ms_line);
}

FileStamp file_stamp(const char *path) {
    FileStamp st;
    WIN32_FILE_ATTRIBUTE_DATA a;
    wchar_t wide[SIM_PATH_SIZE];
    if (!path[0] || !stand_in_wide_path(path, wide, SIM_PATH_SIZE) ||
        !GetFileAttributesExW(wide, GetFileExInfoStandard, &a))
        return st;
    st.exists = true;
    st.size = ((uint64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
    st.written = ((uint64_t)a.ftLastWriteTime.dwHighDateTime << 32) | a.ftLastWriteTime.dwLowDateTime;
    return st;
}

void scenario_load(Scenario &s) {
    char path[1024];
    if (sim_env("QT52804_SIM", path, sizeof path)) {
        sim_windows_path(path, s.path, sizeof s.path);
    } else {
        char dir[SIM_PATH_SIZE];
        sim_module_dir(dir, sizeof dir);
        snprintf(s.path, sizeof s.path, "%s%s", dir, QT52804_DEFAULT_SCENARIO);
    }
    scenario_read(s);
}

void scenario_read(Scenario &s) {
    // Stamped before reading: a change made while we read shows next time.
    s.stamp = file_stamp(s.path);
    FILE *f = stand_in_open(s.path, L"rb");
    if (!f) return;   // no scenario: no interface attached
    s.found = true;
    char *text = nullptr;
    size_t size = 0;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        char *grown = (char *)realloc(text, size + n + 1);
        if (!grown) break;
        text = grown;
        memcpy(text + size, buf, n);
        size += n;
    }
    fclose(f);
    if (!text) return;   // an empty file: no interface attached
    text[size] = '\0';
    char dir[SIM_PATH_SIZE];
    size_t cut = strlen(s.path);
    while (cut > 0 && s.path[cut - 1] != '\\' && s.path[cut - 1] != '/') --cut;
    memcpy(dir, s.path, cut);
    dir[cut] = '\0';
    scenario_parse(text, size, dir, s);
    free(text);
}

void scenario_free(Scenario &s) {
    free(s.devices);
    s.devices = nullptr;
    s.device_count = 0;
    free(s.problems);
    s.problems = nullptr;
}

void scenario_trace_problems(const Scenario &s) {
    for (const char *line = s.problems; line && *line;) {
        const char *end = strchr(line, '\n');
        sim_trace("SIM scenario %.*s", (int)(end - line), line);
        line = end + 1;
    }
}
