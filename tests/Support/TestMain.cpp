// The main of every test program: marks the process as running under the test
// harness, creates the Qt application object the code under test expects, and
// runs GoogleTest.
#include <gtest/gtest.h>

#include "Platform/System/TestHarness.h"

#ifdef NORVELLA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
