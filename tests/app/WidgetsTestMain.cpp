// The main of the test executables that show Qt Widgets dialogs: a QApplication on the offscreen
// platform, and a fresh home with its own XDG folders for each test.
#include "support/TestEnvironment.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new vorlex::test::TemporaryHome);
    return RUN_ALL_TESTS();
}
