#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace vorlex;

TEST(Paths, FollowTheXdgVariables)
{
    const QString home = test::TemporaryHome::path();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(Paths::dataDir(), home + QStringLiteral("/.local/share/Vorlex"));
    EXPECT_EQ(Paths::configDir(), home + QStringLiteral("/.config/Vorlex"));
    EXPECT_EQ(Paths::logFile(), home + QStringLiteral("/.local/state/Vorlex/Vorlex.log"));
    EXPECT_EQ(Paths::documentsDir(), home + QStringLiteral("/Documents"));

    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(Paths::dataDir(), home + QStringLiteral("/.local/share/Vorlex"));
}

TEST(Paths, DocumentsFolderFromUserDirs)
{
    const QString home = test::TemporaryHome::path();
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile file(home + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n");
    file.close();
    EXPECT_EQ(Paths::documentsDir(), home + QStringLiteral("/Belgeler"));
}
