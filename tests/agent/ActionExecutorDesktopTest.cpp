#include "agent/actions/ActionExecutor.h"
#include "agent/perception/AXPerception.h"
#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/screen/ScreenGrabber.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "support/ClockDriver.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::ClockGate;
using test::DesktopFixture;
using Toolkit = DesktopFixture::Toolkit;

const UIElementInfo* findElement(const ScreenSnapshot& snapshot, const QString& label)
{
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == label)
            return &info;
    return nullptr;
}

QString logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeEntry(const QString& folder, const QString& id, const QString& name, const QString& exec)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
}

class ActionsOnDesktop : public testing::Test {
protected:
    static void TearDownTestSuite()
    {
        s_qt.reset();
        s_gtk.reset();
    }

    void SetUp() override { test::prepareShared(s_qt, DesktopFixture::Toolkit::qt); }

    void TearDown() override
    {
        // A restore still pending runs now, so no timer outlives the clock.
        while (m_executor.clipboardRestorePending() && m_clock.advanceToNextTimer()) {
        }
    }

    DesktopFixture* gtk()
    {
        if (!s_gtk) {
            s_gtk = DesktopFixture::start(Toolkit::gtk);
            if (s_gtk)
                s_qt->activate();
        }
        return s_gtk.get();
    }

    ScreenSnapshot read() { return test::runTask(m_perception.snapshot()); }

    template <typename T>
    T drive(QCoro::Task<T> task, std::vector<ClockGate> gates = {})
    {
        return test::driveOnClock(m_clock, std::move(task), std::move(gates));
    }

    static ClockGate reportGate(int waitMs, const QString& kind, const QString& target, std::optional<QString> detail = {})
    {
        return {Clock::Duration(waitMs), [kind, target, detail] { return s_qt->waitForReport(kind, target, detail); }};
    }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    static inline std::unique_ptr<DesktopFixture> s_gtk;
    test::ManualClock m_clock;
    AXPerception m_perception;
    ActionExecutor m_executor{m_perception};
};

TEST_F(ActionsOnDesktop, ClicksAnElementByIdAndTellsWhereTheFocusIs)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* send = findElement(snapshot, QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    const QString result = drive(m_executor.clickElement(QStringLiteral("[%1]").arg(send->id)));
    EXPECT_EQ(result, QStringLiteral("Clicked the \"Send\" element. Focus is now on: TextField \"name\"."));
    EXPECT_TRUE(s_qt->waitForReport(QStringLiteral("click"), QStringLiteral("Send")));

    try {
        drive(m_executor.clickElement(QStringLiteral("e9999")));
        ADD_FAILURE() << "an unknown id was clicked";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The element with id e9999 is no longer valid. Call read_screen first."));
    }
}

TEST_F(ActionsOnDesktop, ClicksAPointWithTheMouse)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* save = findElement(snapshot, QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->frame);
    const QPointF centre = save->frame->center();
    const QString result = drive(m_executor.clickAt(centre.x(), centre.y(), false, 1),
                                 {reportGate(ActionExecutor::kAfterClickMs, QStringLiteral("click"), QStringLiteral("Save"))});
    EXPECT_TRUE(result.startsWith(QStringLiteral("Clicked at (%1, %2). What was there: Button \"Save\".")
                                      .arg(std::lround(centre.x()))
                                      .arg(std::lround(centre.y()))))
        << result.toStdString();

    try {
        drive(m_executor.clickAt(-10, 5, false, 1));
        ADD_FAILURE() << "a point off the screen was clicked";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("The point (-10, 5) is outside the screen. The usable area is 1920×1080 points starting at (0, 0).")))
            << error.message().toStdString();
    }
}

TEST_F(ActionsOnDesktop, FocusesAnElement)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* notes = findElement(snapshot, QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    const QString result = drive(m_executor.focusElement(notes->id),
                                 {reportGate(ActionExecutor::kFocusNoteMs, QStringLiteral("focus"), QStringLiteral("notes"))});
    EXPECT_EQ(result, QStringLiteral("%1 was focused. Focus is now on: TextArea \"notes\".").arg(notes->id));
}

TEST_F(ActionsOnDesktop, TypesWithKeystrokesAndByPaste)
{
    const QString text = QStringLiteral("héllo ✓");
    const QString typed = drive(m_executor.typeText(text, false, true),
                                {reportGate(ActionExecutor::kTypedCheckMs, QStringLiteral("text"), QStringLiteral("name"), text)});
    EXPECT_EQ(typed, QStringLiteral("Text typed (7 characters): \"héllo ✓\" The field now contains: \"héllo ✓\""));

    Clipboard::shared().setText(QStringLiteral("before"));
    s_qt->clearReports();
    const QString pasted = drive(m_executor.typeText(text, true, false),
                                 {reportGate(ActionExecutor::kFieldNoteMs, QStringLiteral("text"), QStringLiteral("name"), text)});
    EXPECT_EQ(pasted, QStringLiteral("Text typed (7 characters): \"héllo ✓\" The field now contains: \"héllo ✓\""));
    EXPECT_TRUE(ClipboardWatcher::isOwnChange(Clipboard::shared().changeCount()));
    EXPECT_EQ(Clipboard::shared().text(), text);
}

TEST_F(ActionsOnDesktop, RestoresTheClipboardThreeSecondsAfterTheLastPaste)
{
    ASSERT_NE(gtk(), nullptr);
    const int start = Clipboard::shared().changeCount();
    ASSERT_TRUE(s_gtk->call(QStringLiteral("Copy"), {QStringLiteral("the user's")}));
    ASSERT_TRUE(test::processEventsUntil([&] { return Clipboard::shared().changeCount() > start; }));
    ASSERT_TRUE(s_qt->activate());

    drive(m_executor.typeText(QStringLiteral("one"), false, false),
          {reportGate(ActionExecutor::kFieldNoteMs, QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("one"))});
    drive(m_executor.typeText(QStringLiteral("two"), false, false),
          {reportGate(ActionExecutor::kFieldNoteMs, QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("onetwo"))});
    ASSERT_TRUE(m_executor.clipboardRestorePending());
    // The series' one restore is due 3 s after the second paste, which was followed by the field note.
    EXPECT_EQ(m_clock.nextTimer(), Clock::Duration(ActionExecutor::kClipboardRestoreMs - ActionExecutor::kFieldNoteMs));
    EXPECT_EQ(m_clock.pendingTimers(), 1);
    m_clock.advanceToNextTimer();
    EXPECT_FALSE(m_executor.clipboardRestorePending());
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("the user's"));
    EXPECT_TRUE(ClipboardWatcher::isOwnChange(Clipboard::shared().changeCount()));
}

TEST_F(ActionsOnDesktop, KeepsWhatTheUserCopiedWhileAPasteWasOnTheClipboard)
{
    ASSERT_NE(gtk(), nullptr);
    ASSERT_TRUE(s_qt->activate());
    drive(m_executor.typeText(QStringLiteral("ours"), false, false),
          {reportGate(ActionExecutor::kFieldNoteMs, QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("ours"))});
    ASSERT_TRUE(m_executor.clipboardRestorePending());
    const int after = Clipboard::shared().changeCount();
    ASSERT_TRUE(s_gtk->call(QStringLiteral("Copy"), {QStringLiteral("mine")}));
    ASSERT_TRUE(test::processEventsUntil([&] { return Clipboard::shared().changeCount() > after; }));
    m_clock.advanceToNextTimer();
    EXPECT_FALSE(m_executor.clipboardRestorePending());
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("mine"));
    EXPECT_TRUE(logContents().contains(
        QStringLiteral("Pano geri yüklenmedi: kullanıcı bu arada kendi içeriğini kopyaladı, korunuyor.")));
}

TEST_F(ActionsOnDesktop, PressesKeyCombinations)
{
    const QString result = drive(m_executor.pressKeys(QStringLiteral("ctrl+s")),
                                 {reportGate(ActionExecutor::kAfterPressKeysMs, QStringLiteral("key"), QStringLiteral("name"),
                                             QStringLiteral("S"))});
    EXPECT_EQ(result, QStringLiteral("ctrl+s was pressed. Focus is now on: TextField \"name\"."));
    try {
        drive(m_executor.pressKeys(QStringLiteral("cmd+shift")));
        ADD_FAILURE() << "a combination without a key was pressed";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The \"cmd+shift\" shortcut could not be parsed. Example: cmd+n, return, cmd+shift+t"));
    }
}

// Before the clock moves past a wait of waitMs, the fixture has reported this.
ClockGate gateOn(DesktopFixture* fixture, int waitMs, const QString& kind, const QString& target,
                 std::optional<QString> detail = {}, std::chrono::milliseconds deadline = 10s)
{
    return {Clock::Duration(waitMs), [=] { return fixture->waitForReport(kind, target, detail); }, deadline};
}

QStringList keyReports(const DesktopFixture& fixture)
{
    QStringList keys;
    for (const DesktopFixture::Report& report : fixture.reports())
        if (report.kind == QStringLiteral("key"))
            keys.append(report.detail);
    return keys;
}

TEST_F(ActionsOnDesktop, KeyNamesPressTheKeyTheyNameOrFailTheCall)
{
    DesktopFixture* fixture = gtk();
    ASSERT_NE(fixture, nullptr);
    ASSERT_TRUE(fixture->activate());
    struct Case {
        const char* keys;
        QStringList reported;
    };
    // The modifiers reach the window as keys of their own. (Menu opens the entry's own menu, so
    // it is left to the grammar's table.)
    const Case cases[] = {
        {"super+a", {QStringLiteral("Super_L"), QStringLiteral("a")}},
        {"win+b", {QStringLiteral("Super_L"), QStringLiteral("b")}},
        {"+", {QStringLiteral("Shift_L"), QStringLiteral("plus")}},
        {"kp_enter", {QStringLiteral("KP_Enter")}},
        {"insert", {QStringLiteral("Insert")}},
        {"f13", {QStringLiteral("F13")}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fixture->call(QStringLiteral("Reset")));
        ASSERT_TRUE(fixture->waitForReport(QStringLiteral("focus"), QStringLiteral("name")));
        fixture->clearReports();
        const QString last = c.reported.last();
        const QString result = drive(m_executor.pressKeys(QString::fromLatin1(c.keys)),
                                     {{Clock::Duration(ActionExecutor::kAfterPressKeysMs),
                                       [fixture, last] { return keyReports(*fixture).contains(last); }, 5s}});
        EXPECT_TRUE(result.startsWith(QString::fromLatin1(c.keys) + QStringLiteral(" was pressed."))) << c.keys;
        EXPECT_EQ(keyReports(*fixture), c.reported) << c.keys;
    }

    fixture->clearReports();
    try {
        drive(m_executor.pressKeys(QStringLiteral("super+bogus")));
        ADD_FAILURE() << "an unknown key name was pressed";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("\"bogus\" is not a key name, so nothing was pressed.")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("kp_enter, tab"))) << error.message().toStdString();
    }
    // The next key is the first the window gets.
    drive(m_executor.pressKeys(QStringLiteral("home")),
          {{Clock::Duration(ActionExecutor::kAfterPressKeysMs),
            [fixture] { return keyReports(*fixture).contains(QStringLiteral("Home")); }, 5s}});
    EXPECT_EQ(keyReports(*fixture), QStringList{QStringLiteral("Home")});
}

TEST_F(ActionsOnDesktop, ManyCharactersOutsideTheKeymapLandExactly)
{
    DesktopFixture* fixture = gtk();
    ASSERT_NE(fixture, nullptr);
    ASSERT_TRUE(fixture->activate());
    ASSERT_TRUE(fixture->call(QStringLiteral("Reset")));
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* notes = findElement(snapshot, QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    drive(m_executor.focusElement(notes->id),
          {gateOn(fixture, ActionExecutor::kFocusNoteMs, QStringLiteral("focus"), QStringLiteral("notes"))});
    // 300 distinct characters: more than the spare keycodes, so each spare takes several in turn.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QChar(char16_t(0x4E00 + 7 * i));
    const QString result = test::driveOnClock(m_clock, m_executor.typeText(text, false, true),
                                              {gateOn(fixture, ActionExecutor::kTypedCheckMs, QStringLiteral("text"),
                                                      QStringLiteral("notes"), text, 60s)},
                                              90s);
    EXPECT_TRUE(result.startsWith(QStringLiteral("Text typed (300 characters)"))) << result.toStdString();
}

TEST_F(ActionsOnDesktop, APasswordIsPastedConcealedAndNeverReadBack)
{
    DesktopFixture* fixture = gtk();
    ASSERT_NE(fixture, nullptr);
    ASSERT_TRUE(fixture->activate());
    ASSERT_TRUE(fixture->call(QStringLiteral("Reset")));
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* password = findElement(snapshot, QStringLiteral("password"));
    ASSERT_NE(password, nullptr);
    drive(m_executor.focusElement(password->id),
          {gateOn(fixture, ActionExecutor::kFocusNoteMs, QStringLiteral("focus"), QStringLiteral("password"))});
    Clipboard::shared().setText(QStringLiteral("before"));
    const QString secret = QStringLiteral("hunter2-SECRET");
    const QString result = drive(m_executor.typeText(secret, false, false));
    EXPECT_EQ(result, QStringLiteral("Text typed into a password field (14 characters). A password field cannot be "
                                     "read back, so do not type it again: look at what the application does next "
                                     "(read_screen after the next step)."));
    EXPECT_TRUE(fixture->waitForReport(QStringLiteral("text"), QStringLiteral("password"), secret));
    EXPECT_EQ(Clipboard::shared().data(QString::fromLatin1(Clipboard::kPasswordHint)), QByteArrayLiteral("secret"));
    ASSERT_TRUE(m_executor.clipboardRestorePending());
    m_clock.advanceToNextTimer();
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("before"));
    EXPECT_FALSE(Clipboard::shared().formats().contains(QString::fromLatin1(Clipboard::kPasswordHint)));
}

TEST_F(ActionsOnDesktop, RefusesToTypeIntoAButton)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* send = findElement(snapshot, QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    drive(m_executor.focusElement(send->id));
    try {
        drive(m_executor.typeText(QStringLiteral("x"), false, true));
        ADD_FAILURE() << "text was typed into a button";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The focused element is a AXButton, not a text field.")))
            << error.message().toStdString();
    }
}

TEST_F(ActionsOnDesktop, OpensAndRaisesApplications)
{
    EXPECT_EQ(drive(m_executor.openApp(QStringLiteral(" qt fixture\n"))), QStringLiteral("Qt Fixture was brought to the front."));

    // The same id in the user's folder and in a system folder: the user's entry runs.
    QTemporaryDir marks;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    const QString system = test::DesktopHarness::instance()->dataDir() + QStringLiteral("/applications");
    writeEntry(user, QStringLiteral("com.kestrova.Marker"), QStringLiteral("Marker Maker"),
               QStringLiteral("/usr/bin/touch \"%1/user mark\" %U").arg(marks.path()));
    writeEntry(system, QStringLiteral("com.kestrova.Marker"), QStringLiteral("Marker Maker"),
               QStringLiteral("/usr/bin/touch %1/system").arg(marks.path()));
    EXPECT_EQ(drive(m_executor.openApp(QStringLiteral("marker"))), QStringLiteral("Marker Maker was opened."));
    EXPECT_TRUE(test::processEventsUntil([&] { return QFile::exists(marks.path() + QStringLiteral("/user mark")); }));
    EXPECT_FALSE(QFile::exists(marks.path() + QStringLiteral("/system")));
    EXPECT_EQ(drive(m_executor.openApp(QStringLiteral("com.kestrova.marker"))), QStringLiteral("com.kestrova.marker was opened."));
    QFile::remove(system + QStringLiteral("/com.kestrova.Marker.desktop"));

    try {
        drive(m_executor.openApp(QStringLiteral("No Such Program")));
        ADD_FAILURE() << "an unknown application was opened";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No application called \"No Such Program\" was found. Try the exact "
                                                  "name or give the desktop-file id."));
    }
    try {
        drive(m_executor.openApp(QStringLiteral("  ")));
        ADD_FAILURE() << "a blank name was opened";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The application name is empty."));
    }
}

std::vector<ClockGate> captureGates(test::ManualClock& clock)
{
    // The permission check, the unmapping and the redraw each end on an answer of the server.
    const auto gone = [&clock](int ms) { return [&clock, ms] { return clock.pendingTimers(Clock::Duration(ms)) == 0; }; };
    return {{3s, gone(3000)},
            {Clock::Duration(ScreenGrabber::kUnmapWaitMs), gone(ScreenGrabber::kUnmapWaitMs)},
            {Clock::Duration(ScreenGrabber::kRedrawWaitMs), gone(ScreenGrabber::kRedrawWaitMs), 2s}};
}

TEST_F(ActionsOnDesktop, CapturesTheDisplayScaledAndRefusesUnknownDisplays)
{
    const auto shot = drive(m_executor.captureScreen(std::nullopt, std::nullopt, 1568, 0.65), captureGates(m_clock));
    EXPECT_EQ(shot.pixelSize, QSizeF(1568, 882));
    EXPECT_EQ(shot.pointRect, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(QImage::fromData(shot.data).size(), QSize(1568, 882));
    for (int n : {0, 2}) {
        try {
            drive(m_executor.captureScreen(std::nullopt, n, 1568, 0.65), captureGates(m_clock));
            ADD_FAILURE() << "display " << n << " was captured";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Display %1 was not found; there are 1 display(s).").arg(n));
        }
    }
}

// A window of ours in one flat colour.
class FlatWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(255, 0, 255)); }
};

TEST_F(ActionsOnDesktop, LeavesOurOwnWindowsOutOfTheCapture)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* send = findElement(snapshot, QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(send->frame);
    const QRect box = send->frame->toRect().adjusted(-10, -10, 10, 10);
    const auto before = ScreenGrabber::shared()->grab(box);
    ASSERT_TRUE(before);

    FlatWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(box);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] {
        const auto now = ScreenGrabber::shared()->grab(box);
        return now && now->pixelColor(box.width() / 2, box.height() / 2) == QColor(255, 0, 255);
    }));

    ScreenRegion region;
    region.screenFrame = QRectF(0, 0, 1920, 1080);
    region.screenRect = QRectF(box.x(), 1080 - box.bottom() - 1, box.width(), box.height());
    region.scaleFactor = 1;
    const auto shot = drive(m_executor.captureScreen(region, std::nullopt, 1568, 0.75), captureGates(m_clock));
    EXPECT_TRUE(window.isVisible());
    const QImage picture = QImage::fromData(shot.data).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), box.size());
    EXPECT_EQ(shot.pointRect, QRectF(box));
    // The fixture's pixels, as JPEG keeps them.
    double difference = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor a = picture.pixelColor(x, y);
            const QColor b = before->pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    EXPECT_LT(difference / (picture.width() * picture.height() * 3), 8.0);
}

} // namespace
} // namespace vorlex
