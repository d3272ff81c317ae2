// Reads the scenario file: which interfaces are attached, what sits on their
// lines, and which calls are made to fail.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Decimal, or hexadecimal with 0x. A leading zero does not mean octal.
static bool parse_number(const std::string &v, long &out) {
    if (v.empty()) return false;
    char *end = nullptr;
    bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    unsigned long long n = strtoull(v.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || v[0] == '-') return false;
    out = (long)n;
    return true;
}

static bool parse_yes_no(const std::string &v, bool &out) {
    if (v == "yes" || v == "1" || v == "true") { out = true; return true; }
    if (v == "no" || v == "0" || v == "false") { out = false; return true; }
    return false;
}

static bool is_absolute(const std::string &p) {
    return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
}

void scenario_parse(const std::string &text, const std::string &dir, Scenario &s) {
    enum { GLOBAL, DEVICE, FAULTS, OTHER } section = GLOBAL;
    size_t pos = 0;
    int line_no = 0;
    auto problem = [&](const std::string &what) { s.problems.push_back("line " + std::to_string(line_no) + ": " + what); };
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_no;
        // '#' starts a comment at the line start or after a blank, so a
        // description may still hold one.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.resize(i);
                break;
            }
        line = trim(line);
        if (line.empty()) continue;
        if (line[0] == '[') {
            std::string name = trim(line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
            if (name == "device") {
                section = DEVICE;
                s.devices.emplace_back();
            } else if (name == "faults") {
                section = FAULTS;
            } else {
                section = OTHER;
                problem("unknown section [" + name + "]");
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problem("no '=' in \"" + line + "\"");
            continue;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        long n = 0;
        bool ok = true;
        if (section == GLOBAL) {
            if (key == "latency_ms") {
                ok = parse_number(value, n) && n >= 1 && n <= 255;
                if (ok) s.latency_ms = (int)n;
            } else if (key == "timing") {
                ok = value == "real" || value == "fast";
                s.fast = value == "fast";
            } else problem("unknown key " + key);
        } else if (section == DEVICE) {
            DeviceConf &d = s.devices.back();
            if (key == "serial") {
                d.serial = value.substr(0, 16);
                ok = value.size() <= 16;
            } else if (key == "description") {
                d.description = value.substr(0, 64);
                ok = value.size() <= 64;
            } else if (key == "type") {
                ok = parse_number(value, n);
                d.type = (DWORD)n;
            } else if (key == "chip_id") {
                ok = parse_number(value, n);
                d.chip_id = (DWORD)n;
            } else if (key == "chip_id_fails") {
                bool yes = false;
                if (parse_yes_no(value, yes)) d.chip_id_status = yes ? FT_IO_ERROR : 0;
                else ok = parse_number(value, d.chip_id_status);
            } else if (key == "lock") {
                d.lock_path = value.empty() ? "" : is_absolute(value) ? sim_windows_path(value) : dir + value;
            } else if (key == "answer") {
                if (value == "full") d.answer = ANSWER_FULL;
                else if (value == "silent") d.answer = ANSWER_SILENT;
                else if (value.compare(0, 6, "first ") == 0 && parse_number(trim(value.substr(6)), n) && n <= LOCK_TABLE_SIZE) {
                    d.answer = ANSWER_FIRST;
                    d.answer_count = (int)n;
                } else ok = false;
            } else if (key == "needs_break") {
                ok = parse_yes_no(value, d.needs_break);
            } else if (key == "reread_lock_file") {
                ok = parse_yes_no(value, d.reread_lock_file);
            } else if (key == "write_guard_ms") {
                ok = parse_number(value, n);
                d.write_guard_ms = (int)n;
            } else problem("unknown key " + key);
        } else if (section == FAULTS) {
            ok = parse_number(value, n);
            size_t dot = key.find('.');
            std::string base = key.substr(0, dot);
            long index = 0;
            bool indexed = dot != std::string::npos;
            if (indexed && !parse_number(key.substr(dot + 1), index)) problem("bad number in key " + key);
            else if (!indexed && base == "create_list") s.faults.create_list = n;
            else if (!indexed && base == "list_count") s.faults.list_count = n;
            else if (!indexed && base == "node_list") s.faults.node_list = n;
            else if (!indexed && base == "node_list_count") s.faults.node_list_count = n;
            else if (!indexed && base == "baud") s.faults.baud = n;
            else if (!indexed && base == "command") s.faults.command = n;
            else if (indexed && base == "open") s.faults.open[index] = n;
            else if (indexed && base == "write" && index >= 1) s.faults.write[index] = n;
            else if (indexed && base == "read" && index >= 1) s.faults.read[index] = n;
            else problem("unknown key " + key);
        }
        if (!ok) problem("bad value for " + key + ": " + value);
    }
}

FileStamp file_stamp(const std::string &path) {
    FileStamp st;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return st;
    st.exists = true;
    st.size = ((uint64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
    st.written = ((uint64_t)a.ftLastWriteTime.dwHighDateTime << 32) | a.ftLastWriteTime.dwLowDateTime;
    return st;
}

void scenario_load(Scenario &s) {
    std::string path = sim_env("QT52804_SIM");
    s.path = path.empty() ? sim_module_dir() + QT52804_DEFAULT_SCENARIO : sim_windows_path(path);
    scenario_read(s);
}

void scenario_read(Scenario &s) {
    // Stamped before reading: a change made while we read shows next time.
    s.stamp = file_stamp(s.path);
    FILE *f = fopen(s.path.c_str(), "rb");
    if (!f) return;   // no scenario: no interface attached
    s.found = true;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    size_t cut = s.path.find_last_of("\\/");
    scenario_parse(text, cut == std::string::npos ? "" : s.path.substr(0, cut + 1), s);
}
