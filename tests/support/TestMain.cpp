// The one main of every test executable: a Qt application (with widgets, as the program's
// dialogs need) on the offscreen platform, and a fresh home with its own XDG folders for each
// test.
#include "support/TestEnvironment.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new vorlex::test::TemporaryHome);
    return RUN_ALL_TESTS();
}
