// The support page offscreen inside the settings page: the report against a local HTTP server,
// the copied mark on the manual clock, the mail link, and the log shown by a file manager of the
// test's own on the session bus. URL openings go to the test's handlers, never to a program.
#include "foundation/AppSettings.h"
#include "foundation/AppVersion.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "metrics/Metrics.h"
#include "settings/SettingsPageViews.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/FileManagerTestService.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RefusingPort.h"
#include "support/RunTask.h"

#include <QtCore/QSysInfo>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// Expected wording is looked up by key instead of written out, so the comparisons hold in
// whichever language is loaded.
QString supportText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Records the URLs QDesktopServices is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival. The tests check the count as well as the entries, so an opening
    // too many is noticed too.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this through the name "open" given in SetUp. It must stay a slot with
    // that name and one QUrl parameter, because a rename would still compile.
    void open(const QUrl& url) { opened.append(url); }
};

// Drives the support page through its real controls. Drafts live in `state`, host and address in
// the shared settings, and clicks go through `views`. What comes out is read from the items, the
// test server's requests or the recorded URLs.
class SupportPageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The category is stored before a page is built, so that the settings open on the support
        // page.
        AppSettings::shared().defaults().set(QStringLiteral("settingsCategory"), JSONValue(QStringLiteral("support")));
        for (const char* scheme : {"file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");
        // Each test starts with statistics off. The hidden code field and the mail body without a
        // code both depend on it.
        Metrics::shared().disableAndErase();
    }
    void TearDown() override
    {
        // A report still under way is waited for before the drafts are reset, since its answer
        // empties the message and could reach into the next test. `page` is null when a test has
        // dropped it.
        if (page)
            test::runTask(page->support()->reportFinished());
        views.unload();
        state.setSettingsOpen(false);
        state.setSupportReportDraft(QString());
        state.setSupportEmailDraft(QString());
        // `urls` dies with the fixture, so its registrations are taken back while it still exists.
        for (const char* scheme : {"file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        Metrics::shared().disableAndErase();
        // The shared settings outlive the fixture. A supportHost left behind would spoil the case
        // that reports without a host.
        for (const char* key : {"settingsCategory", "supportHost", "supportAddress", "analyticsEnabled"})
            AppSettings::shared().defaults().remove(QString::fromLatin1(key));
    }

    // May be called again within a test. `page` then points to the new view, so a section pointer
    // taken earlier must not be used any more.
    void open() { page = views.open(state, source, 1100); }
    // Both the Qt Quick state and a control's own "disabled" property count; a control without
    // that property passes the second check. A missing item reads as not enabled, so EXPECT_FALSE
    // alone does not prove that the item exists.
    bool enabled(const char* name) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        return item && item->isEnabled() && !item->property("disabled").toBool();
    }
    QString property(const char* name, const char* property) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(name));
        // The marker text keeps a missing item apart from one whose property is empty.
        return item ? item->property(property).toString() : QStringLiteral("(none)");
    }
    void useHost(quint16 port)
    {
        AppSettings::shared().defaults().set(QStringLiteral("supportHost"),
                                             JSONValue(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    }
    void fill()
    {
        // Thirty-five characters, well over the ten the send condition wants, with a valid address
        // below. The final settle lets the button become enabled before a test clicks it.
        state.setSupportReportDraft(QStringLiteral("The island stays dark after waking."));
        state.setSupportEmailDraft(QStringLiteral("me@example.org"));
        views.settle();
    }

    UrlRecorder urls;
    AppState state{SettingsStore::shared()};
    // Takes `state` by reference and must therefore be declared after it. Destruction runs the
    // other way round, so the source goes first.
    SettingsViewSource source{state, nullptr, SettingsView::Actions{}};
    test::SettingsPageViews views{QStringLiteral("support")};
    // Goes stale when `views` unloads. A test that unloads by itself sets it to null, or TearDown
    // would call into a page that is gone.
    SettingsView* page = nullptr;
};

TEST_F(SupportPageViewTest, TheSendConditionCountsTrimmedCharactersAndWantsAnAddress)
{
    open();
    ASSERT_NE(page, nullptr);
    SupportSection* support = page->support();
    // 150 + 12 = 162 characters in an otherwise well-formed address, so its length alone must be
    // what refuses it.
    const QString longAddress = QString(150, u'a') + QStringLiteral("@example.org");
    // Ten characters after trimming is the threshold: nine digits between blanks fail and ten
    // pass. Characters are counted as a reader sees them. Nine times e plus a combining accent is
    // 18 UTF-16 units but nine characters, and fails, while ten precomposed letters pass.
    struct Case {
        QString message;
        QString email;
        bool canSend;
    } cases[] = {
        {QStringLiteral(" \n123456789\n "), QStringLiteral("me@example.org"), false},
        {QStringLiteral(" \n1234567890\n "), QStringLiteral("me@example.org"), true},
        {QStringLiteral("ççççççççç\u00e9"), QStringLiteral("me@example.org"), true},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), QStringLiteral("me@example.org"), false},
        {QStringLiteral("1234567890"), QStringLiteral(" \tme@example.org\t "), true},
        {QStringLiteral("1234567890"), QStringLiteral("me.example.org"), false},
        {QStringLiteral("1234567890"), QStringLiteral("me@.org"), false},
        {QStringLiteral("1234567890"), QStringLiteral("m e@example.org"), false},
        {QStringLiteral("1234567890"), longAddress, false},
        {QStringLiteral("1234567890"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.message + QStringLiteral(" / ") + c.email).toStdString());
        support->setMessage(c.message);
        // The address goes straight into the state and not through the section, so the section has
        // to pick it up from there.
        state.setSupportEmailDraft(c.email);
        views.settle();
        // The section's answer and the button are checked separately, because a binding that
        // missed a change would leave the two apart.
        EXPECT_EQ(support->canSendReport(), c.canSend);
        EXPECT_EQ(enabled("sendReportButton"), c.canSend);
    }

    // A paste over the limit keeps its first 4000 characters.
    support->setMessage(QString(5000, u'x'));
    EXPECT_EQ(state.supportReportDraft(), QString(4000, u'x'));
    views.picture(QStringLiteral("default"));
}

TEST_F(SupportPageViewTest, ReportsShowWhatTheServiceAnswered)
{
    open();
    ASSERT_NE(page, nullptr);

    // No host set up: it fails at once and points to the mail button.
    fill();
    // supportHost is not set at this point, so this attempt must not show up in the server's
    // request count below.
    views.click("sendReportButton");
    test::runTask(page->support()->reportFinished());
    views.settle();
    EXPECT_TRUE(views.shown("reportFailed"));
    EXPECT_EQ(property("reportFailed", "text"), supportText("settings.support.report.failed"));
    // The failure text names the mail button by its label. A translation that changes one of the
    // two strings must change the other.
    EXPECT_TRUE(supportText("settings.support.report.failed").contains(supportText("settings.support.report.mail")));

    // Both stay alive for the whole loop, because the stored host names their ports.
    const test::RefusingPort closed;
    test::ProviderTestServer server;
    // The successful answer comes last: the closing picture shows the sent mark, and the last
    // recorded request is the one whose body is read.
    struct Case {
        const char* name;
        std::optional<test::ScriptedResponse> answer; // none: the closed port
        const char* failure; // nullptr: sent
    } cases[] = {
        {"429", test::ScriptedResponse::json(429, "{}"), "settings.support.report.tooMany"},
        {"503", test::ScriptedResponse::json(503, "{}"), "settings.support.report.failed"},
        {"500", test::ScriptedResponse::json(500, "{}"), "settings.support.report.failed"},
        {"not HTTP", test::ScriptedResponse::rawBytes("hello there\r\n\r\n"), "settings.support.report.failed"},
        {"closed port", std::nullopt, "settings.support.report.failed"},
        {"200", test::ScriptedResponse::json(200, "{}"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useHost(c.answer ? server.port() : closed.port());
        // The answer is queued before the click, so it is ready when the request arrives. The
        // closed port gets none, as an unused answer would be served to the next case.
        if (c.answer)
            server.enqueue(*c.answer);
        // Sets the message anew each round, so no case depends on what the one before left in the
        // draft.
        fill();
        views.click("sendReportButton");
        test::runTask(page->support()->reportFinished());
        views.settle();
        // Exactly one of the two marks may show, so a result left over from the previous round
        // fails here.
        EXPECT_EQ(views.shown("reportFailed"), c.failure != nullptr);
        EXPECT_EQ(views.shown("reportSent"), c.failure == nullptr);
        if (c.failure) {
            EXPECT_EQ(property("reportFailed", "text"), supportText(c.failure));
            EXPECT_EQ(state.supportReportDraft(), QStringLiteral("The island stays dark after waking."));
            EXPECT_TRUE(enabled("sendReportButton")) << "may be sent again";
        } else {
            EXPECT_EQ(state.supportReportDraft(), QString());
            // Success has emptied the message, which puts it under the ten characters needed to
            // send.
            EXPECT_FALSE(enabled("sendReportButton"));
        }
        EXPECT_EQ(state.supportEmailDraft(), QStringLiteral("me@example.org"));
        // Matches the 429 case alone, the one with a wording of its own.
        if (c.failure && std::string_view(c.failure).ends_with("tooMany"))
            views.picture(QStringLiteral("tooMany"));
    }
    // Six cases less the closed port make five. The first attempt without a host did not reach the
    // server either.
    ASSERT_EQ(server.requests().size(), 5u);
    const JSONValue body = JSONValue::parse(server.requests().back().body);
    ASSERT_TRUE(body.member("message") && body.member("email"));
    EXPECT_EQ(body.member("message")->toQString(), QStringLiteral("The island stays dark after waking."));
    EXPECT_EQ(body.member("email")->toQString(), QStringLiteral("me@example.org"));
    views.picture(QStringLiteral("sent"));
}

TEST_F(SupportPageViewTest, WhileSendingTheFieldsRestAndTheUploadOutlivesThePage)
{
    test::ProviderTestServer server;
    useHost(server.port());
    // The server keeps its answer back until release(), which holds the page in the sending state
    // long enough to look at it.
    server.hold();
    server.enqueue(test::ScriptedResponse::json(200, "{}"));
    open();
    ASSERT_NE(page, nullptr);
    fill();
    views.click("sendReportButton");
    // Once the request has arrived the upload is really under way, and the checks below do not
    // race with its start.
    ASSERT_TRUE(server.waitForRequests(1));
    views.settle();
    EXPECT_FALSE(enabled("sendReportButton"));
    EXPECT_FALSE(enabled("reportEmail"));
    EXPECT_TRUE(views.shown("reportBusy"));
    // Mail remains available as the other way out while the upload hangs.
    EXPECT_TRUE(enabled("mailReportButton"));
    EXPECT_FALSE(page->support()->canSendReport());
    views.picture(QStringLiteral("sending"));

    // The page goes; the answer still empties the message and keeps the address.
    views.unload();
    // Keeps TearDown from waiting on a section that no longer exists.
    page = nullptr;
    server.release();
    // There is no page left to ask for reportFinished(), so the emptied draft in the state is the
    // sign that the answer was handled.
    ASSERT_TRUE(test::processEventsUntil([&] { return state.supportReportDraft().isEmpty(); }));
    EXPECT_EQ(state.supportEmailDraft(), QStringLiteral("me@example.org"));

    // Built anew, the page starts idle.
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(views.shown("reportSent"));
    EXPECT_FALSE(views.shown("reportFailed"));
    EXPECT_FALSE(views.shown("reportBusy"));
    // The new page takes the address from the state, which outlived the old page.
    EXPECT_EQ(property("reportEmail", "text"), QStringLiteral("me@example.org"));
}

TEST_F(SupportPageViewTest, TheCopiedMarkGoesTwoSecondsAfterTheFirstPress)
{
    // Set up before the page, so that the time of the mark moves only through advance().
    test::ManualClock clock;
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(views.shown("statsCodeField")) << "statistics are off";

    Metrics::shared().start();
    const std::optional<QString> code = Metrics::shared().installID();
    ASSERT_TRUE(code);
    // Opened a second time now that statistics are on. The earlier `page` pointer is replaced.
    open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(views.shown("statsCodeField"));
    EXPECT_EQ(property("statsCode", "text"), *code);
    EXPECT_EQ(property("copyCodeButton", "title"), supportText("common.copy"));

    views.click("copyCodeButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *code);
    EXPECT_EQ(property("copyCodeButton", "title"), supportText("settings.stats.code.copied"));
    views.picture(QStringLiteral("copied"));
    clock.advance(1s);
    // Pressed at 1 s while the mark is still showing. At 1.999 s the mark remains, and at 2 s it
    // is gone, so the second press did not extend it to 3 s.
    views.click("copyCodeButton");
    clock.advance(999ms);
    views.settle();
    EXPECT_EQ(property("copyCodeButton", "title"), supportText("settings.stats.code.copied"));
    clock.advance(1ms);
    views.settle();
    EXPECT_EQ(property("copyCodeButton", "title"), supportText("common.copy"));
    // The second press's mark ends too, without bringing the mark back.
    clock.advance(1s);
    // This is the 3 s point, two seconds after the second press, where a timer left from that
    // press would fire.
    views.settle();
    EXPECT_FALSE(page->support()->copiedCode());
}

TEST_F(SupportPageViewTest, TheMailLinkIsExactAndTheLogOpensAndShows)
{
    AppSettings::shared().defaults().set(QStringLiteral("supportAddress"), JSONValue(QStringLiteral("help@vorlex.example")));
    open();
    ASSERT_NE(page, nullptr);
    // Every character here that has a meaning in a URL, such as &, =, +, ? and #, would cut or
    // change the body if it went in unescaped. The outer blanks show that the mail keeps the
    // message untrimmed.
    state.setSupportReportDraft(QStringLiteral(" Tea & cake = 2+2?\n#done "));
    views.settle();
    views.click("mailReportButton");
    // Version 1.2 with build 34 would give 1.2%20%2834%29, which reads "1.2 (34)".
    const QByteArray version
        = AppVersion::shortVersion().toUtf8() + "%20%28" + AppVersion::buildNumber().toUtf8() + "%29";
    const QByteArray system = QUrl::toPercentEncoding(QSysInfo::prettyProductName());
    // The body is the message, a line of three hyphens, the app version and the system, joined by
    // %0A. The plus sign must be %2B, as some mail programs read a bare + as a blank.
    const QByteArray withoutCode = "mailto:help@vorlex.example?subject=Vorlex%20" + version
        + "&body=%20Tea%20%26%20cake%20%3D%202%2B2%3F%0A%23done%20%0A---%0AVorlex%20" + version + "%0A" + system;
    ASSERT_EQ(urls.opened.size(), 1);
    // Compared in encoded form, since a decoded URL would hide a missing escape.
    EXPECT_EQ(urls.opened[0].toEncoded(), withoutCode);

    Metrics::shared().start();
    const std::optional<QString> code = Metrics::shared().installID();
    ASSERT_TRUE(code);
    // The page is not rebuilt in between, so the link has to be put together with the code as it
    // is at the click.
    views.click("mailReportButton");
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[1].toEncoded(), withoutCode + "%0AStatistics%20code%3A%20" + code->toUtf8());

    // The log opens with what opens files, and the file manager shows it.
    test::FileManagerTestService files(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    views.click("openLogButton");
    ASSERT_EQ(urls.opened.size(), 3);
    EXPECT_EQ(urls.opened[2], QUrl::fromLocalFile(Paths::logFile()));
    views.click("revealLogButton");
    // The request travels over the session bus, so events must run until it arrives.
    ASSERT_TRUE(test::processEventsUntil([&] { return !files.shown.isEmpty(); }));
    // The file manager gets a list of fully encoded URIs, not paths. value(0) gives an empty list
    // instead of reading out of range.
    EXPECT_EQ(files.shown.value(0), QStringList{QUrl::fromLocalFile(Paths::logFile()).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(urls.opened.size(), 3) << "no folder opened besides";
}

} // namespace

#include "SupportPageViewTest.moc"
