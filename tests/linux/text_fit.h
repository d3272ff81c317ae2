// The texts of a running program measured in its own process: the test
// loads text_fit_probe.dll there and reads its report (see
// text_fit_probe.cpp for what is measured and how).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace textfit {

struct TextFit {
    std::string kind;      // "text", "row" (list box), "line" (edit control)
    std::string window;    // caption of the top-level window
    std::string control;   // class of the control
    std::string text;      // UTF-8
    std::string face;      // the face the control's font came out as
    int charset = -1;
    int outline = -1;      // 0 a bitmap font, 1 TrueType, 2 another outline format
    int dpi = 0;
    SIZE need = {};
    SIZE room = {};
    int missing = -1;      // letters without a glyph (the text's and the Polish ones)

    // A line of an edit control has no height of its own to fit (room.cy 0).
    bool Fits() const { return need.cx <= room.cx && (room.cy == 0 || need.cy <= room.cy); }
    std::string Describe() const;
};

// Loads the probe (a Unix or Wine path) into the process and measures the
// texts of its visible windows. Empty, with the reason in `error`, when it
// cannot.
std::vector<TextFit> MeasureInProcess(DWORD pid, const std::string &probePath, std::string &error);

// The report's lines as records; a line of another form is skipped.
std::vector<TextFit> ParseReport(const std::string &report);

}  // namespace textfit
