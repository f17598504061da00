// The update check against a local HTTP server standing in for the maker's feed, and the
// dialogs that show what it found.
#include "app/UpdateDialog.h"
#include "app/Updater.h"
#include "app/VersionGate.h"
#include "foundation/AppVersion.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace vorlex;
using namespace std::chrono_literals;
using test::ScriptedResponse;
using Kind = Updater::Outcome::Kind;

namespace {

QByteArray feed(int64_t build, const char* version = "9.9.9")
{
    return QStringLiteral(R"({"build": %1, "version": "%2", "url": "https://example.org/vorlex"})")
        .arg(build)
        .arg(QString::fromLatin1(version))
        .toUtf8();
}

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The update dialogs on screen.
std::vector<QMessageBox*> shownDialogs()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

class UpdaterTest : public testing::Test {
protected:
    UpdaterTest() : settings(test::TemporaryHome::path() + QStringLiteral("/settings.json")), updater(settings)
    {
        settings.set(QStringLiteral("updateHost"), JSONValue(server.url(QString()).toString()));
    }

    ~UpdaterTest() override
    {
        for (QMessageBox* box : shownDialogs())
            box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::ManualClock clock;
    test::ProviderTestServer server;
    SettingsStore settings;
    Updater updater;
};

} // namespace

TEST_F(UpdaterTest, ReadsTheFeed)
{
    const int64_t current = VersionGate::currentBuild();
    struct Case {
        const char* name;
        ScriptedResponse answer;
        Kind kind;
        QString error;
    };
    const std::vector<Case> cases = {
        {"the same build", ScriptedResponse::json(200, feed(current)), Kind::upToDate, {}},
        {"an older build", ScriptedResponse::json(200, feed(current - 1)), Kind::upToDate, {}},
        {"a newer build", ScriptedResponse::json(200, feed(current + 1)), Kind::available, {}},
        {"bad JSON", ScriptedResponse::json(200, R"({"build": )"), Kind::failed,
         QStringLiteral("The update server's answer could not be read.")},
        {"a feed without a page", ScriptedResponse::json(200, R"({"build": 999999, "version": "9"})"), Kind::failed,
         QStringLiteral("The update server's answer could not be read.")},
        {"404", ScriptedResponse::text(404, ""), Kind::failed, QStringLiteral("The server answered with status 404.")},
    };
    for (const Case& c : cases) {
        server.enqueue(c.answer);
        const Updater::Outcome outcome = test::runTask(updater.check());
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.release.has_value(), c.kind == Kind::available) << c.name;
    }
    server.enqueue(ScriptedResponse::json(200, feed(current + 1, "0.2.0")));
    const Updater::Outcome newer = test::runTask(updater.check());
    EXPECT_EQ(newer.release, (Updater::Release{current + 1, "0.2.0", QUrl("https://example.org/vorlex")}));

    const test::ReceivedRequest& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/update.json");
    EXPECT_EQ(request.header("x-vorlex"), "1");
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("Güncelleme denetimi: bu derleme (build %1) en yeni sürüm.").arg(current)), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Güncelleme denetimi: yeni sürüm var (0.2.0, build %1).").arg(current + 1)));
    EXPECT_TRUE(log.contains(QStringLiteral("[HATA ] Güncelleme denetimi başarısız: The server answered with status 404.")));
    EXPECT_TRUE(shownDialogs().empty()) << "a check alone shows nothing";
}

TEST_F(UpdaterTest, WithoutAHostNoCheckStarts)
{
    settings.set(QStringLiteral("updateHost"), JSONValue("  "));
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownDialogs().empty());
    EXPECT_TRUE(server.requests().empty());
    const Updater::Outcome outcome = test::runTask(updater.check());
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.error, QStringLiteral("No update server is set up."));

    settings.set(QStringLiteral("updateHost"), JSONValue("http://updates.example.org"));
    EXPECT_EQ(test::runTask(updater.check()).error,
              QStringLiteral("The server address in the settings is not an https address."));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, TheUserCheckShowsWhatItFound)
{
    server.hold();
    server.enqueue(ScriptedResponse::json(200, feed(VersionGate::currentBuild())));
    ASSERT_TRUE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(updater.canCheckForUpdates()) << "no second check while one runs";
    server.release();
    ASSERT_TRUE(test::processEventsUntil([] { return !shownDialogs().empty(); }));
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_EQ(shownDialogs().front()->text(), QStringLiteral("Vorlex is up to date"));

    // A later answer replaces the dialog rather than stacking another.
    server.enqueue(ScriptedResponse::text(503, ""));
    updater.checkForUpdates();
    ASSERT_TRUE(test::processEventsUntil([] {
        const auto boxes = shownDialogs();
        return boxes.size() == 1 && boxes.front()->text() == QStringLiteral("Vorlex could not check for updates");
    }));
    EXPECT_EQ(shownDialogs().front()->informativeText(), QStringLiteral("The server answered with status 503."));
}

TEST_F(UpdaterTest, TheDailyCheckOffersOnlyANewerBuild)
{
    server.enqueue(ScriptedResponse::json(200, feed(VersionGate::currentBuild())));
    clock.advance(24h);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(test::processEventsUntil([] { return logText().contains(QStringLiteral("en yeni sürüm")); }));
    EXPECT_TRUE(shownDialogs().empty());

    server.enqueue(ScriptedResponse::json(200, feed(VersionGate::currentBuild() + 1, "0.2.0")));
    clock.advance(24h);
    ASSERT_TRUE(test::processEventsUntil([] { return !shownDialogs().empty(); }));
    EXPECT_EQ(shownDialogs().front()->text(), QStringLiteral("Vorlex 0.2.0 is available"));
}

TEST(UpdateDialog, ShowsEachOutcome)
{
    const QString folder = QStringLiteral(VORLEX_VIEW_STATES_DIR);
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        Updater::Outcome outcome;
        QString text;
        QString informative;
        QStringList buttons;
    };
    Updater::Outcome available{Kind::available, Updater::Release{201, "<b>0.2.1</b>", QUrl("https://example.org")}, {}};
    const std::vector<Case> cases = {
        {"update-available", available, QStringLiteral("Vorlex <b>0.2.1</b> is available"),
         QStringLiteral("You have Vorlex %1. The download page opens in your browser.").arg(AppVersion::shortVersion()),
         {"Open Download Page", "Later"}},
        {"update-up-to-date", {Kind::upToDate, std::nullopt, {}}, QStringLiteral("Vorlex is up to date"),
         QStringLiteral("Vorlex %1 is the newest version.").arg(AppVersion::shortVersion()), {"OK"}},
        {"update-failed", {Kind::failed, std::nullopt, QStringLiteral("The server answered with status 503.")},
         QStringLiteral("Vorlex could not check for updates"), QStringLiteral("The server answered with status 503."),
         {"OK"}},
    };
    for (const Case& c : cases) {
        QPointer<QMessageBox> box = UpdateDialog::create(c.outcome);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Vorlex")) << c.name;
        EXPECT_EQ(box->textFormat(), Qt::PlainText) << "feed text is never markup";
        EXPECT_EQ(box->text(), c.text) << c.name;
        EXPECT_EQ(box->informativeText(), c.informative) << c.name;
        QStringList buttons;
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text());
        buttons.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(buttons, expected) << c.name;
        box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(box->grab().save(folder + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".png")));
        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull()) << "the dialog deletes itself when closed";
    }
}
