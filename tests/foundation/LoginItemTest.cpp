#include "foundation/Log.h"
#include "foundation/LoginItem.h"
#include "foundation/Paths.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace vorlex;
using Status = LoginItem::Status;

namespace {

QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray entry()
{
    QFile file(LoginItem::entryPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeEntry(const QByteArray& text)
{
    QDir().mkpath(QFileInfo(LoginItem::entryPath()).absolutePath());
    QFile file(LoginItem::entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A program where `cmake --install --prefix` puts it: bin/vorlex beside the desktop entry.
QString installedProgram(const QString& prefix = test::TemporaryHome::path() + QStringLiteral("/prefix"))
{
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    QDir().mkpath(prefix + QStringLiteral("/share/applications"));
    const QString program = prefix + QStringLiteral("/bin/vorlex");
    QFile file(program);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    QFile entry(prefix + QStringLiteral("/share/applications/vorlex.desktop"));
    EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
    return program;
}

} // namespace

TEST(LoginItem, RegistersOnlyAnInstalledProgram)
{
    const QString installed = installedProgram();
    const QString noEntry = test::TemporaryHome::path() + QStringLiteral("/bare/bin/vorlex");
    QDir().mkpath(QFileInfo(noEntry).absolutePath());
    QFile(installed).copy(noEntry);
    EXPECT_TRUE(LoginItem::isInstalled(installed));
    // The test program itself runs from the build tree.
    for (const QString& program : {QCoreApplication::applicationFilePath(), noEntry}) {
        EXPECT_FALSE(LoginItem::isInstalled(program)) << program.toStdString();
        LoginItem::setLaunchAtLogin(true, true, program);
        EXPECT_EQ(LoginItem::status(), Status::notRegistered);
        EXPECT_TRUE(logContents().contains(("Girişte başlatma kaydedilmedi: program kurulu değil, bir derleme "
                                            "klasöründen çalışıyor (" + program + ")").toUtf8()));
    }
    EXPECT_FALSE(logContents().contains("Girişte başlatma kaydedildi."));
}

TEST(LoginItem, RegistersOnceAndRemovesTheEntry)
{
    EXPECT_EQ(LoginItem::entryPath(), Paths::configHome() + QStringLiteral("/autostart/vorlex.desktop"));
    EXPECT_EQ(LoginItem::status(), Status::notRegistered);
    LoginItem::setLaunchAtLogin(false, false);
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_FALSE(logContents().contains("Girişte"));

    const QString program = installedProgram();
    LoginItem::setLaunchAtLogin(true, true, program);
    EXPECT_EQ(LoginItem::status(), Status::enabled);
    const QByteArray text = entry();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Vorlex\n"));
    EXPECT_TRUE(text.contains("\nExec=" + program.toUtf8() + "\n"));
    EXPECT_EQ(logContents().count("Girişte başlatma kaydedildi."), 1);

    LoginItem::setLaunchAtLogin(true, false, program);
    EXPECT_EQ(logContents().count("Girişte başlatma kaydedildi."), 1);

    LoginItem::setLaunchAtLogin(false, true);
    EXPECT_EQ(LoginItem::status(), Status::notRegistered);
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_EQ(logContents().count("Girişte başlatma kaydı kaldırıldı."), 1);
}

TEST(LoginItem, AnEntryTheUserSwitchedOffWaitsForAnExplicitChoice)
{
    for (const QByteArray& off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        const QByteArray userEntry = "[Desktop Entry]\nType=Application\nExec=/somewhere/vorlex\n" + off;
        writeEntry(userEntry);
        EXPECT_EQ(LoginItem::status(), Status::requiresApproval) << off.constData();

        LoginItem::setLaunchAtLogin(true, true); // launch time: left alone
        LoginItem::setLaunchAtLogin(false, false); // not enabled: nothing to remove
        EXPECT_EQ(entry(), userEntry);

        LoginItem::setLaunchAtLogin(true, false, installedProgram()); // the settings toggle registers again
        EXPECT_EQ(LoginItem::status(), Status::enabled);
    }
    // A switch in another group of the file is not the entry's own.
    writeEntry("[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(LoginItem::status(), Status::enabled);
}

TEST(LoginItem, FailureIsLoggedAndLeavesNoEntry)
{
    // A file where the autostart folder belongs makes the entry unwritable.
    QDir().mkpath(Paths::configHome());
    QFile blocker(Paths::configHome() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItem::setLaunchAtLogin(true, false, installedProgram());
    EXPECT_EQ(LoginItem::status(), Status::notRegistered);
    const QByteArray log = logContents();
    EXPECT_TRUE(log.contains("[HATA ] Girişte başlatma ayarlanamadı: ")) << log.constData();
}

TEST(LoginItem, AFullDiskKeepsTheUsersEntryAndTheLogNamesTheCause)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    test::SmallDisk disk(QFileInfo(LoginItem::entryPath()).absolutePath(), 64 * 1024);
    const QByteArray userEntry = "[Desktop Entry]\nType=Application\nExec=/somewhere/vorlex\nHidden=true\n";
    writeEntry(userEntry);
    const QString program = installedProgram();
    disk.fill();
    LoginItem::setLaunchAtLogin(true, false, program);
    EXPECT_EQ(entry(), userEntry);
    const QByteArray log = logContents();
    EXPECT_TRUE(log.contains("[HATA ] Girişte başlatma ayarlanamadı: No space left on device")) << log.constData();
}
