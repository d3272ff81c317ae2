// Whether a text meant to leave the machine (the diagnostic report, the
// bridge's trace) holds any part of a key table: every run of three
// consecutive bytes of the table, in every form it might be written in.
// Three bytes are rarer than chance in such a text, and fewer than a key.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qtui {

// The forms of the table's runs of three bytes: the bytes themselves, and
// as hex or decimal numbers with the usual separators.
inline std::vector<std::string> FormsOfRunsOfThree(const std::vector<unsigned char> &table)
{
    std::vector<std::string> forms;
    for (size_t i = 0; i + 3 <= table.size(); i++) {
        const unsigned char *run = &table[i];
        forms.push_back(std::string(run, run + 3));
        for (const char *pattern : {"%02X%02X%02X", "%02X %02X %02X", "%02X:%02X:%02X", "%02X-%02X-%02X",
                                    "%02X,%02X,%02X", "0x%02X, 0x%02X, 0x%02X", "0x%02X 0x%02X 0x%02X",
                                    "%u %u %u", "%u,%u,%u", "%u, %u, %u", "\\x%02X\\x%02X\\x%02X"}) {
            char text[64];
            std::snprintf(text, sizeof text, pattern, run[0], run[1], run[2]);
            forms.push_back(text);
        }
    }
    return forms;
}

inline std::string LowerCase(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// The first of `forms` that `text` holds, in any case of its letters; ""
// when it holds none.
inline std::string FirstFormIn(const std::string &text, const std::vector<std::string> &forms)
{
    const std::string lower = LowerCase(text);
    for (const std::string &form : forms) {
        if (text.find(form) != std::string::npos || lower.find(LowerCase(form)) != std::string::npos)
            return form;
    }
    return "";
}

}  // namespace qtui
