// Shared by the window tests: the utility's ids and texts, and the name of
// the running test (which names its work folder).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qt_driver.h"
#include "qt_ui.h"

namespace qtui {

inline std::string CurrentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Checks an open error report of the program: its text, the caption, the
// error icon and the window that owns it.
inline void ExpectErrorReport(HWND box, const std::string &text, HWND owner)
{
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.text, text);
    EXPECT_EQ(info.caption, kErrorCaption);
    EXPECT_EQ(info.icon, qtd::BoxIcon::Error) << qtd::BoxIconName(info.icon);
    EXPECT_EQ(info.owner, owner) << "the report is owned by another window";
}

// Checks an open warning that a key file of the earlier format was loaded:
// its text, the program's caption, the warning icon and its owner.
inline void ExpectOldFormatWarning(HWND box, HWND owner)
{
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.text, kOldFormatWarning);
    EXPECT_EQ(info.caption, kProgramCaption);
    EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
    EXPECT_EQ(info.owner, owner) << "the warning is owned by another window";
}

// Answers a report with OK and waits until it is gone.
inline void DismissReport(HWND box)
{
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); })) << "the report stays";
}

}  // namespace qtui
