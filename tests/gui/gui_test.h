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

}  // namespace qtui
