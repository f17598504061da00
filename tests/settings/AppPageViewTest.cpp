// The app page offscreen inside the settings page, over the program's settings, the real
// autostart entry in the test's XDG_CONFIG_HOME, the usage statistics, and the data export and
// import with their real dialogs, a file manager of the test's own on the session bus.
#include "app/portability/DataPortability.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/LoginItem.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "metrics/Metrics.h"
#include "settings/SettingsPageViews.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/FileManagerTestService.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// The keyring environment is registered once, by SettingsPageTest.cpp in the same program.

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

template <typename Dialog>
Dialog* waitForDialog()
{
    Dialog* found = nullptr;
    EXPECT_TRUE(test::processEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    }));
    return found;
}

// Types path into the panel's name field, as the user would: selectFile leaves a field that has
// the focus alone.
void typeFileName(QFileDialog* panel, const QString& path)
{
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(path);
    ASSERT_EQ(panel->selectedFiles().value(0), path);
}

class AppPageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::shared().defaults().remove(QStringLiteral("devMode"));
        AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue(QStringLiteral("app")));
    }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        if (page)
            test::runTask(page->app()->transferFinished());
        views.unload();
        state.setSettingsOpen(false);
        AppSettings::shared().defaults().remove(QStringLiteral("devMode"));
        AppSettings::shared().defaults().remove(QStringLiteral("settingsCategory"));
        AppSettings::shared().defaults().remove(QStringLiteral("launchAtLogin"));
        AppSettings::shared().defaults().remove(QStringLiteral("analyticsEnabled"));
        AppSettings::shared().defaults().remove(QStringLiteral("hotkeyFnKey"));
    }

    void open()
    {
        page = views.open(state, source, 1500);
    }
    // A program where an installation puts it, so that the login item names it.
    static QString installedProgram()
    {
        const QString prefix = test::TemporaryHome::path() + QStringLiteral("/prefix");
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        QDir().mkpath(prefix + QStringLiteral("/share/applications"));
        QFile program(prefix + QStringLiteral("/bin/vorlex"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        QFile entry(prefix + QStringLiteral("/share/applications/vorlex.desktop"));
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        return program.fileName();
    }

    std::vector<QString> calls;
    AppState state{SettingsStore::shared()};
    SettingsViewSource source{state, nullptr,
                              SettingsView::Actions{
                                  [this] { calls.push_back(QStringLiteral("quit")); },
                                  [this] { calls.push_back(QStringLiteral("devTriggerApproval")); },
                                  [this] { calls.push_back(QStringLiteral("devToggleMeetingRecording")); },
                                  [this] { calls.push_back(QStringLiteral("refreshMeetingDetection")); },
                                  [this] { calls.push_back(QStringLiteral("restartOnboarding")); },
                                  [this] { calls.push_back(QStringLiteral("showChecklist")); },
                              }};
    test::SettingsPageViews views{QStringLiteral("app")};
    SettingsView* page = nullptr;
};

TEST_F(AppPageViewTest, LaunchAtLoginWritesTheEntryAndSaysSoWhenItCannot)
{
    open();
    ASSERT_NE(page, nullptr);
    page->app()->setProgram(installedProgram());
    EXPECT_TRUE(views.find(QStringLiteral("launchAtLoginSwitch"))->property("checked").toBool()) << "the default";
    EXPECT_FALSE(views.shown("launchAtLoginFailed"));
    views.picture(QStringLiteral("default"));

    views.click("launchAtLoginSwitch");
    EXPECT_FALSE(AppSettings::shared().defaults().boolean(QStringLiteral("launchAtLogin")));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);
    views.click("launchAtLoginSwitch");
    EXPECT_TRUE(AppSettings::shared().defaults().boolean(QStringLiteral("launchAtLogin")));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
    EXPECT_FALSE(views.shown("launchAtLoginFailed"));

    // An autostart "folder" that is a file: no entry can be written there, whoever runs the test.
    views.click("launchAtLoginSwitch");
    const QString folder = QFileInfo(LoginItem::entryPath()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    views.click("launchAtLoginSwitch");
    EXPECT_TRUE(AppSettings::shared().defaults().boolean(QStringLiteral("launchAtLogin"))) << "the choice stays";
    EXPECT_TRUE(views.find(QStringLiteral("launchAtLoginSwitch"))->property("checked").toBool());
    EXPECT_TRUE(views.shown("launchAtLoginFailed"));
    EXPECT_EQ(views.find(QStringLiteral("launchAtLoginFailed"))->property("text").toString(),
              text("settings.app.launchAtLogin.failed"));
    views.picture(QStringLiteral("launchFailed"));
}

TEST_F(AppPageViewTest, StatisticsOffErasesTheCodeAndOnMakesANewOne)
{
    Metrics::shared().start();
    const std::optional<QString> first = Metrics::shared().installID();
    ASSERT_TRUE(first);
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(views.shown("statisticsOff"));

    views.click("statisticsSwitch");
    EXPECT_FALSE(AppSettings::shared().defaults().boolean(QStringLiteral("analyticsEnabled")));
    EXPECT_EQ(Metrics::shared().installID(), std::nullopt);
    EXPECT_FALSE(QFile::exists(Metrics::shared().filePath()));
    EXPECT_TRUE(logText().contains(QStringLiteral("Anonim istatistik kapatıldı — kimlik ve bekleyen paketler silindi.")));
    EXPECT_TRUE(views.shown("statisticsOff"));
    views.picture(QStringLiteral("statisticsOff"));

    views.click("statisticsSwitch");
    const std::optional<QString> second = Metrics::shared().installID();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(views.shown("statisticsOff"));
}

TEST_F(AppPageViewTest, ExportThroughTheRealDialogs)
{
    test::FileManagerTestService files(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    QDir().mkpath(Paths::dataDir());
    QFile chat(Paths::dataDir() + QStringLiteral("/chats.json"));
    ASSERT_TRUE(chat.open(QIODevice::WriteOnly));
    chat.write("[]");
    chat.close();
    open();
    ASSERT_NE(page, nullptr);

    // Cancelled: nothing changes.
    views.click("exportButton");
    QFileDialog* panel = waitForDialog<QFileDialog>();
    ASSERT_TRUE(panel);
    panel->reject();
    test::runTask(page->app()->transferFinished());
    views.settle();
    EXPECT_FALSE(views.shown("dataStatus"));
    EXPECT_FALSE(views.shown("dataFailed"));

    // While it works the buttons are off and the indicator turns.
    std::vector<std::pair<bool, bool>> whileWorking;
    QObject::connect(page->app(), &AppPageSection::changed, page->app(), [&] {
        if (page->app()->working())
            whileWorking.emplace_back(views.find(QStringLiteral("dataButtons"))->isEnabled(), views.shown("dataBusy"));
    });
    views.click("exportButton");
    panel = waitForDialog<QFileDialog>();
    ASSERT_TRUE(panel);
    const QString archive = test::TemporaryHome::path() + QStringLiteral("/mine.zip");
    typeFileName(panel, archive);
    static_cast<QDialog*>(panel)->accept();
    test::runTask(page->app()->transferFinished());
    views.settle();
    EXPECT_EQ(whileWorking, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_TRUE(QFileInfo(archive).size() > 0);
    EXPECT_TRUE(views.shown("dataStatus"));
    EXPECT_EQ(views.shownText("dataStatus"), text("settings.data.exported"));
    EXPECT_TRUE(views.find(QStringLiteral("dataButtons"))->isEnabled());
    EXPECT_FALSE(views.shown("dataBusy"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !files.shown.isEmpty(); }));
    EXPECT_EQ(files.shown.value(0), QStringList{QUrl::fromLocalFile(archive).toString(QUrl::FullyEncoded)});
    views.picture(QStringLiteral("exported"));

    // A later cancel leaves the line of the last export.
    views.click("exportButton");
    panel = waitForDialog<QFileDialog>();
    ASSERT_TRUE(panel);
    panel->reject();
    test::runTask(page->app()->transferFinished());
    views.settle();
    EXPECT_EQ(views.shownText("dataStatus"), text("settings.data.exported"));
}

TEST_F(AppPageViewTest, ImportingAForeignZipShowsTheFailedLine)
{
    const QString foreign = test::TemporaryHome::path() + QStringLiteral("/photos.zip");
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    ASSERT_EQ(archive_write_open_filename(zip, QFile::encodeName(foreign).constData()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "holiday.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, 5);
    ASSERT_EQ(archive_write_header(zip, entry), ARCHIVE_OK);
    archive_write_data(zip, "beach", 5);
    archive_entry_free(entry);
    archive_write_close(zip);
    archive_write_free(zip);
    open();
    ASSERT_NE(page, nullptr);

    // Declined at the confirmation: nothing changes.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "declined");
        views.click("importButton");
        QFileDialog* panel = waitForDialog<QFileDialog>();
        ASSERT_TRUE(panel);
        typeFileName(panel, foreign);
        static_cast<QDialog*>(panel)->accept();
        QMessageBox* question = waitForDialog<QMessageBox>();
        ASSERT_TRUE(question);
        QAbstractButton* ok = question->defaultButton();
        ASSERT_TRUE(ok);
        if (confirm) {
            ok->click();
        } else {
            for (QAbstractButton* button : question->buttons())
                if (button != ok)
                    button->click();
        }
        test::runTask(page->app()->transferFinished());
        views.settle();
        EXPECT_EQ(views.shown("dataFailed"), confirm);
        EXPECT_FALSE(views.shown("dataStatus"));
    }
    const QString expected = Localization::shared().format(QStringLiteral("settings.data.failed"),
                                                           {text("settings.data.import.notExport")});
    EXPECT_EQ(views.find(QStringLiteral("dataFailed"))->property("text").toString(), expected);
    EXPECT_TRUE(views.find(QStringLiteral("dataButtons"))->isEnabled());
    views.picture(QStringLiteral("importFailed"));
}

TEST_F(AppPageViewTest, TheDeveloperCardTheUsageHelpAndTheActions)
{
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(views.shown("developerCard"));
    views.click("restartTourButton");
    views.click("checklistButton");
    views.click("quitButton");
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("restartOnboarding"), QStringLiteral("showChecklist"),
                                           QStringLiteral("quit")}));

    // The key caps name the keys of the hotkey settings; the page reads them when it is built.
    AppSettings::shared().defaults().set(QStringLiteral("devMode"), JSONValue(true));
    AppSettings::shared().defaults().set(QStringLiteral("hotkeyFnKey"), JSONValue(QStringLiteral("menu")));
    open();
    ASSERT_NE(page, nullptr);
    const QList<QQuickItem*> caps = views.findAll(QStringLiteral("keyCapText"));
    ASSERT_EQ(caps.size(), 4);
    EXPECT_EQ(caps[0]->property("text").toString(), QStringLiteral("Left Ctrl + Alt"));
    EXPECT_EQ(caps[1]->property("text").toString(), QStringLiteral("Menu + Left Ctrl"));
    EXPECT_EQ(caps[2]->property("text").toString(), QStringLiteral("Esc"));
    EXPECT_EQ(caps[3]->property("text").toString(), text("settings.usage.island.key"));

    ASSERT_TRUE(views.shown("developerCard"));
    const QQuickItem* statistics = views.find(QStringLiteral("statisticsCard"));
    const QQuickItem* developer = views.find(QStringLiteral("developerCard"));
    const QQuickItem* quit = views.find(QStringLiteral("quitCard"));
    EXPECT_LT(statistics->y(), developer->y());
    EXPECT_LT(developer->y(), quit->y());
    calls.clear();
    EXPECT_EQ(views.find(QStringLiteral("devMeetingButton"))->property("title").toString(),
              text("settings.dev.meeting.start"));
    views.click("devMeetingButton");
    EXPECT_EQ(views.find(QStringLiteral("devMeetingButton"))->property("title").toString(),
              text("settings.dev.meeting.stop"));
    views.click("devApprovalButton");
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("devToggleMeetingRecording"),
                                           QStringLiteral("devTriggerApproval")}));
    views.picture(QStringLiteral("developer"));

    // A new showing believes nothing records.
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(views.find(QStringLiteral("devMeetingButton"))->property("title").toString(),
              text("settings.dev.meeting.start"));
}

} // namespace

