// The main of a desktop test executable whose own application is an X client of the harness's
// server (the xcb platform), as the program is: for the clipboard and our own windows.
#include "support/DesktopHarness.h"
#include "support/TestEnvironment.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    vorlex::test::DesktopHarness::startServerBeforeApplication();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new vorlex::test::TemporaryHome);
    testing::AddGlobalTestEnvironment(new vorlex::test::DesktopHarness);
    return RUN_ALL_TESTS();
}
