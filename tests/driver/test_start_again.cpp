// The driver's new starts of a program that Wine failed to start
// (start_again.h): the decision, with a stand-in for CreateProcess, and
// real starts of a probe program that the loader ends when the library it
// imports is not beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qt_driver.h"
#include "start_again.h"

namespace {

// What a StartAgain said, line by line.
struct Said {
    std::vector<std::string> lines;
    qtd::StartAgain::Say Say()
    {
        return [this](const std::string &line) { lines.push_back(line); };
    }
};

// A stand-in for CreateProcess: fails with the errors given, in turn, then
// makes the process; counts its calls.
struct FakeCreate {
    std::vector<DWORD> failures;
    size_t calls = 0;
    bool operator()(DWORD *error)
    {
        if (calls++ < failures.size()) {
            *error = failures[calls - 1];
            return false;
        }
        return true;
    }
};

struct CreateCase {
    const char *name;
    std::vector<DWORD> failures;  // CreateProcess's errors before it succeeds
    bool made;                    // the process was made in the end
    size_t calls;                 // CreateProcess calls
    int startsAgain;
};

const CreateCase kCreateCases[] = {
    {"made at once", {}, true, 1, 0},
    {"Wine's internal error once", {ERROR_INTERNAL_ERROR}, true, 2, 1},
    {"file not found twice after a kill", {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND}, true, 3, 2},
    {"three failures: no fourth start", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}, false, 3, 2},
};

TEST(StartAgainDecision, CreateProcessFailuresAreStartedAgainAtMostTwice)
{
    for (const CreateCase &c : kCreateCases) {
        SCOPED_TRACE(c.name);
        Said said;
        qtd::StartAgain again(said.Say());
        FakeCreate create{c.failures};
        int pauses = 0;
        DWORD error = 0;
        bool made = again.Create("qt52804.exe", std::ref(create), [&] { pauses++; }, &error);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(create.calls, c.calls);
        EXPECT_EQ(again.Made(), c.startsAgain);
        EXPECT_EQ(pauses, c.startsAgain) << "a pause before each new start";
        ASSERT_EQ(said.lines.size(), (size_t)c.startsAgain);
        for (size_t i = 0; i < said.lines.size(); i++) {
            const std::string &line = said.lines[i];
            EXPECT_NE(line.find("Wine could not start qt52804.exe: CreateProcess failed with error " +
                                std::to_string(c.failures[i])), std::string::npos) << line;
            EXPECT_NE(line.find("(" + std::to_string(i + 1) + " of 2)"), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << "one line each";
        }
        if (!c.made) {
            EXPECT_EQ(error, c.failures.back()) << "the last error is the one told";
        }
    }
}

// Only the loader's statuses mean that the program never ran; the
// program's own ends (its codes, a kill, the statuses of its crashes) are
// never started again.
TEST(StartAgainDecision, OnlyAProcessTheLoaderEndedIsStartedAgain)
{
    const DWORD loaderStatuses[] = {0xC0000135, 0xC0000138, 0xC0000139, 0xC0000142, 0xC000007B};
    const DWORD programEnds[] = {0, 1, 99, 0xDEAD, 0xC0000005, 0xC0000409, 0xC00000FD, 0xC0000374, 0x80000003,
                                 0xE06D7363};
    for (DWORD status : programEnds) {
        SCOPED_TRACE(status);
        Said said;
        qtd::StartAgain again(said.Say());
        EXPECT_FALSE(qtd::EndedInTheLoader(status));
        EXPECT_FALSE(again.AfterEnd("qt52804.exe", status));
        EXPECT_EQ(again.Made(), 0);
        EXPECT_TRUE(said.lines.empty());
    }
    for (DWORD status : loaderStatuses) {
        SCOPED_TRACE(status);
        Said said;
        qtd::StartAgain again(said.Say());
        EXPECT_TRUE(qtd::EndedInTheLoader(status));
        EXPECT_TRUE(again.AfterEnd("qt52804.exe", status));
        ASSERT_EQ(said.lines.size(), 1u);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", (unsigned long)status);
        EXPECT_NE(said.lines[0].find(std::string("the loader ended it with status ") + hex), std::string::npos)
            << said.lines[0];
    }
}

// Both ways share the two new starts of one program.
TEST(StartAgainDecision, TwoNewStartsInAllForOneProgram)
{
    Said said;
    qtd::StartAgain again(said.Say());
    EXPECT_TRUE(again.AfterCreateFailed("qt52804.exe", ERROR_INTERNAL_ERROR));
    EXPECT_TRUE(again.AfterEnd("qt52804.exe", 0xC0000142));
    EXPECT_FALSE(again.AfterEnd("qt52804.exe", 0xC0000142));
    EXPECT_FALSE(again.AfterCreateFailed("qt52804.exe", ERROR_INTERNAL_ERROR));
    EXPECT_EQ(again.Made(), 2);
    EXPECT_EQ(said.lines.size(), 2u);
}

// ---------------------------------------------------------------- real starts

struct ProbeCase {
    const char *name;
    bool library;      // the library the probe imports lies beside it
    const char *status; // the probe's argument: the status it ends with
    DWORD exitCode;    // as the test sees it in the end
    int startsAgain;
};

const ProbeCase kProbeCases[] = {
    {"the program ran and ended with 7", true, "7", 7, 0},
    {"the program ran and crashed", true, "0xC0000005", 0xC0000005, 0},
    {"the loader found no library", false, "0", 0xC0000135, 2},
};

TEST(StartAgainProbe, OnlyTheStartsTheLoaderEndedAreMadeAgain)
{
    for (const ProbeCase &c : kProbeCases) {
        SCOPED_TRACE(c.name);
        qtd::LaunchOptions options;
        options.testName = std::string("start-again-") + (c.library ? "ran-" : "loader-") + c.status;
        options.exe = START_AGAIN_PROBE;
        if (c.library)
            options.files = {{START_AGAIN_PROBE_LIBRARY, "", ""}};
        options.arguments = c.status;
        qtd::Program program;
        ASSERT_TRUE(program.Start(options)) << program.Error();
        // Found ended as the window tests find it: through IsRunning.
        ASSERT_TRUE(qtd::WaitUntil([&] { return !program.IsRunning(); }));
        DWORD code = 0;
        ASSERT_TRUE(program.WaitForExit(&code));
        EXPECT_EQ(code, c.exitCode) << std::hex << code;
        EXPECT_EQ(program.StartsAgain(), c.startsAgain);
    }
}

// WaitForExit finds the end by itself and starts the program again too.
TEST(StartAgainProbe, WaitForExitStartsAgainWhatTheLoaderEnded)
{
    qtd::LaunchOptions options;
    options.testName = "start-again-wait";
    options.exe = START_AGAIN_PROBE;
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    DWORD code = 0;
    ASSERT_TRUE(program.WaitForExit(&code));
    EXPECT_EQ(code, 0xC0000135u) << std::hex << code;
    EXPECT_EQ(program.StartsAgain(), 2);
}

}  // namespace
