#include "foundation/Permissions.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace vorlex;
using Permissions::PaneCommand;
using Permissions::SettingsPane;

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(Permissions, SettingsPanesOpenTheDesktopsOwnPages)
{
    struct Case {
        SettingsPane pane;
        const char* desktop;
        std::optional<PaneCommand> command;
    };
    const auto gnome = [](const char* panel) {
        return PaneCommand{QStringLiteral("gnome-control-center"), {QString::fromLatin1(panel)}};
    };
    const auto kde = [](const char* module) {
        return PaneCommand{QStringLiteral("systemsettings"), {QString::fromLatin1(module)}};
    };
    const Case cases[] = {
        {SettingsPane::accessibility, "GNOME", gnome("universal-access")},
        {SettingsPane::microphone, "ubuntu:GNOME", gnome("microphone")},
        {SettingsPane::spokenContent, "GNOME", gnome("universal-access")},
        {SettingsPane::screenRecording, "GNOME", std::nullopt},
        {SettingsPane::automation, "GNOME", std::nullopt},
        {SettingsPane::speechRecognition, "GNOME", std::nullopt},
        {SettingsPane::accessibility, "KDE", kde("kcm_access")},
        {SettingsPane::microphone, "KDE", kde("kcm_pulseaudio")},
        {SettingsPane::spokenContent, "KDE", kde("kcm_access")},
        {SettingsPane::microphone, "XFCE", std::nullopt},
        {SettingsPane::microphone, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Permissions::settingsPaneCommand(c.pane, QString::fromLatin1(c.desktop)), c.command)
            << c.desktop << " pane " << int(c.pane);
}

TEST(Permissions, SettingsPaneStartsTheProgramWithArgumentsNotAShell)
{
    // A stand-in settings program that records the arguments it was given.
    const QString bin = test::TemporaryHome::path() + QStringLiteral("/bin");
    const QString record = test::TemporaryHome::path() + QStringLiteral("/arguments");
    writeFile(bin + QStringLiteral("/gnome-control-center"),
              QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
    QFile::setPermissions(bin + QStringLiteral("/gnome-control-center"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");

    Permissions::openSettingsPane(SettingsPane::microphone);
    const bool ran = test::processEventsUntil([&] { return QFile::exists(record); });

    qputenv("PATH", oldPath);
    qunsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_TRUE(ran);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "microphone|");
}

TEST(Permissions, SpeechNeedsTheWholeModelInADataFolder)
{
    const QString share = test::TemporaryHome::path() + QStringLiteral("/share");
    const QString model = share + QStringLiteral("/pocketsphinx/model/en-us");
    qputenv("XDG_DATA_DIRS", (test::TemporaryHome::path() + QStringLiteral("/empty:") + share).toUtf8());

    writeFile(model + QStringLiteral("/en-us/mdef"));
    writeFile(model + QStringLiteral("/en-us.lm.bin"));
    EXPECT_FALSE(Permissions::speechModelInstalled()) << "no dictionary yet";
    EXPECT_FALSE(test::runTask(Permissions::requestSpeech()));

    writeFile(model + QStringLiteral("/cmudict-en-us.dict"));
    EXPECT_EQ(Permissions::speechModelFolder(), model);
    EXPECT_TRUE(test::runTask(Permissions::requestSpeech()));

    qputenv("XDG_DATA_DIRS", "relative/share");
    EXPECT_FALSE(Permissions::speechModelInstalled());
    qunsetenv("XDG_DATA_DIRS");
}
