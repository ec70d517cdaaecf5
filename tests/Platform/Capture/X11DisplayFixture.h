// What the tests on the test display share: they skip without a display, and
// each has a driver for its windows and input and the first display as the
// capture content lists it.
#pragma once

#include <QColor>

#include <gtest/gtest.h>

#include "Platform/Capture/X11CaptureContent.h"
#include "X11TestDriver.h"

class X11DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        auto content = X11CaptureContent().shareableContent();
        ASSERT_TRUE(content.has_value());
        ASSERT_FALSE(content->displays.empty());
        display = content->displays.front();
    }

    X11TestDriver driver;
    DisplayInfo display;
};

// The colours the tests paint windows with and look for in what is captured.
inline const QColor kRed(220, 30, 30);
inline const QColor kGreen(20, 200, 60);
inline const QColor kBlue(30, 60, 230);
