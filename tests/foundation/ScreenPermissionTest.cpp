#include "foundation/Permissions.h"
#include "support/RunTask.h"

using namespace vorlex;

TEST(ScreenPermission, RootWindowOfTheDisplayIsReadable)
{
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "runs under an X server";
    EXPECT_TRUE(test::runTask(Permissions::screenReadable()));

    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    EXPECT_FALSE(test::runTask(Permissions::screenReadable())) << "no server on that display";
    qputenv("DISPLAY", display);
}
