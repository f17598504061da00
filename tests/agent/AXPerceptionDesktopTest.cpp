#include "agent/SendGuard.h"
#include "agent/perception/AXPerception.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/windows/DisplayList.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"

#include <QtDBus/QDBusMessage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vorlex {

void PrintTo(const UIElementInfo& info, std::ostream* out) { *out << AXPerception::renderElementLine(info).toStdString(); }

namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;
using Toolkit = DesktopFixture::Toolkit;

[[maybe_unused]] auto* const harness = testing::AddGlobalTestEnvironment(new test::DesktopHarness);

const UIElementInfo* find(const ScreenSnapshot& snapshot, const QString& label)
{
    for (const UIElementInfo& info : snapshot.elements)
        if (info.label == label || info.value == label)
            return &info;
    return nullptr;
}

QString name(Toolkit toolkit) { return toolkit == Toolkit::qt ? QStringLiteral("Qt") : QStringLiteral("Gtk"); }

class PerceptionOnToolkit : public testing::TestWithParam<Toolkit> {
protected:
    static void TearDownTestSuite() { s_fixtures.clear(); }

    void SetUp() override
    {
        auto& fixture = s_fixtures[GetParam()];
        if (!fixture)
            fixture = DesktopFixture::start(GetParam());
        ASSERT_NE(fixture, nullptr);
        m_fixture = fixture.get();
        ASSERT_TRUE(m_fixture->activate());
        m_fixture->clearReports();
        ASSERT_TRUE(m_fixture->call(QStringLiteral("Reset")));
        ASSERT_TRUE(m_fixture->waitForReport(QStringLiteral("focus"), QStringLiteral("name")));
    }

    ScreenSnapshot read() { return test::runTask(m_perception.snapshot()); }

    static inline std::map<Toolkit, std::unique_ptr<DesktopFixture>> s_fixtures;
    DesktopFixture* m_fixture = nullptr;
    test::ManualClock m_clock;
    AXPerception m_perception;
};

TEST_P(PerceptionOnToolkit, ReadsTheFrontmostWindow)
{
    const ScreenSnapshot snapshot = read();
    EXPECT_EQ(snapshot.appName, m_fixture->appName());
    EXPECT_EQ(snapshot.bundleID, m_fixture->bundleID());
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Vorlex Fixture"));
    EXPECT_FALSE(snapshot.truncated);
    const QString text = AXPerception::render(snapshot);
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("# EKRAN DURUMU\nFrontmost app: %1 (%2)\nWindow: Vorlex Fixture\n")
                                    .arg(m_fixture->appName(), m_fixture->bundleID())));
    ASSERT_TRUE(snapshot.focused);
    EXPECT_EQ(snapshot.focused->label, QStringLiteral("name"));
    EXPECT_TRUE(text.contains(QStringLiteral("Focused element: [%1] TextField \"name\" <ODAKTA,editable>")
                                  .arg(snapshot.focused->id)));
    for (const char* button : {"Send", "Save"}) {
        const UIElementInfo* info = find(snapshot, QString::fromLatin1(button));
        ASSERT_NE(info, nullptr) << button;
        EXPECT_EQ(AXPerception::renderElementLine(*info), QStringLiteral("[%1] Button \"%2\"").arg(info->id, button));
        EXPECT_TRUE(info->pressable);
        ASSERT_TRUE(info->frame);
        EXPECT_GT(info->frame->width(), 0);
    }
    const UIElementInfo* remove = find(snapshot, QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(AXPerception::renderElementLine(*remove).endsWith(QStringLiteral("<pasif>")));
    const UIElementInfo* notes = find(snapshot, QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->role, QStringLiteral("AXTextArea"));
    EXPECT_TRUE(notes->editable);
}

TEST_P(PerceptionOnToolkit, IdsStayTheSameAcrossReads)
{
    const ScreenSnapshot first = read();
    const ScreenSnapshot second = read();
    ASSERT_FALSE(first.elements.empty());
    EXPECT_EQ(first.elements, second.elements);
    EXPECT_TRUE(AXPerception::renderDiff(second, first).contains(QStringLiteral("ELEMENTS\n(none)\n")));
    for (const UIElementInfo& info : second.elements)
        EXPECT_TRUE(m_perception.element(QStringLiteral(" [%1]\n").arg(info.id))) << info.id.toStdString();
}

TEST_P(PerceptionOnToolkit, TellsWhatChangedAfterTyping)
{
    const ScreenSnapshot before = read();
    ASSERT_TRUE(before.focused);
    const auto field = m_perception.element(before.focused->id);
    ASSERT_TRUE(field);
    ASSERT_TRUE(test::setAccessibleText(*field, QStringLiteral("hello")));
    ASSERT_TRUE(m_fixture->waitForReport(QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("hello")));
    const ScreenSnapshot after = read();
    const QString diff = AXPerception::renderDiff(after, before);
    SCOPED_TRACE(diff.toStdString());
    EXPECT_TRUE(diff.startsWith(QStringLiteral("# EKRAN DURUMU (only what changed since your previous read)\n")));
    EXPECT_TRUE(diff.contains(QStringLiteral("\n## CHANGED OR NEW ELEMENTS\n")));
    EXPECT_TRUE(diff.contains(QStringLiteral("TextField \"name\" = \"hello\" <ODAKTA,editable>")));
    EXPECT_FALSE(diff.contains(QStringLiteral("Button \"Send\"")));
}

TEST_P(PerceptionOnToolkit, KeepsThePasswordSecret)
{
    const ScreenSnapshot before = read();
    const UIElementInfo* password = find(before, QStringLiteral("password"));
    ASSERT_NE(password, nullptr);
    const auto field = m_perception.element(password->id);
    ASSERT_TRUE(field);
    ASSERT_TRUE(test::setAccessibleText(*field, QStringLiteral("hunter2")));
    ASSERT_TRUE(
        m_fixture->waitForReport(QStringLiteral("text"), QStringLiteral("password"), QStringLiteral("hunter2")));
    const ScreenSnapshot after = read();
    password = find(after, QStringLiteral("password"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->role, QStringLiteral("AXTextField"));
    EXPECT_EQ(password->subrole, QStringLiteral("AXSecureTextField"));
    EXPECT_FALSE(password->value);
    EXPECT_EQ(AXPerception::renderElementLine(*password),
              QStringLiteral("[%1] TextField/SecureTextField \"password\" <editable>").arg(password->id));
}

TEST_P(PerceptionOnToolkit, EndsWithWhatItHasWhenTheApplicationStopsAnswering)
{
    m_fixture->pause();
    auto task = m_perception.snapshot();
    // The read waits on the application's time-out; nothing else is due in 1.5 s.
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return m_clock.pendingTimers(AXPerception::applicationTimeout) > 0; }));
    m_clock.advance(AXPerception::applicationTimeout + 1ms);
    const ScreenSnapshot snapshot = test::runTask(std::move(task));
    m_fixture->resume();
    EXPECT_EQ(snapshot.appName, m_fixture->appName());
    EXPECT_TRUE(snapshot.elements.empty());
    EXPECT_FALSE(snapshot.responding);
    EXPECT_TRUE(AXPerception::render(snapshot).contains(QStringLiteral("The application is not responding")));
}

TEST_P(PerceptionOnToolkit, FindsElementsInARegionAndTheFocus)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* send = find(snapshot, QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(send->frame);
    const std::vector<DisplayInfo> displays = DisplayList::displays();
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ(AXPerception::activeDisplayID(0), displays.front().id);
    // The region is in the y-upward space of the window system.
    const double height = displays.front().frame.height();
    ScreenRegion region;
    region.screenRect = QRectF(send->frame->x(), height - send->frame->bottom() - 1, send->frame->width(),
                               send->frame->height());
    region.screenFrame = QRectF(displays.front().frame);
    const std::vector<UIElementInfo> inside = test::runTask(m_perception.elements(region));
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside.front().id, send->id);
    for (const UIElementInfo& info : inside)
        EXPECT_TRUE(m_perception.element(info.id)) << info.id.toStdString();
    region.screenRect.setWidth(1);
    EXPECT_TRUE(test::runTask(m_perception.elements(region)).empty());

    const auto focused = test::runTask(m_perception.focusedElement());
    ASSERT_TRUE(focused);
    ASSERT_TRUE(snapshot.focused);
    EXPECT_EQ(*focused, *m_perception.element(snapshot.focused->id));
}

TEST_P(PerceptionOnToolkit, SendGuardReadsTheLiveScreen)
{
    const ScreenSnapshot snapshot = read();
    const UIElementInfo* send = find(snapshot, QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(send->frame);
    ASSERT_TRUE(snapshot.focused);
    const std::unique_ptr<SendGuard::Screen> screen = SendGuard::liveScreen(m_perception);
    const std::optional<RunningApplication> app = screen->frontTargetApp();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, m_fixture->appName());
    const QString expected = SendGuard::sendTargetDescription(app, screen->focusedWindowTitle(*app));
    EXPECT_TRUE(expected.startsWith(m_fixture->appName())) << expected.toStdString();

    const auto target = [&](const char* tool, JSONValue input) {
        return test::runTask(SendGuard::sendingTarget(QString::fromLatin1(tool), std::move(input), *screen));
    };
    EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue(send->id)}})), expected);
    EXPECT_EQ(target("click_element", JSONValue::object({{"element_id", JSONValue(snapshot.focused->id)}})), std::nullopt);
    const QPointF centre = send->frame->center();
    EXPECT_EQ(target("click_at", JSONValue::object({{"x", JSONValue(centre.x())}, {"y", JSONValue(centre.y())}})), expected);
    // Outside every window nothing is under the point.
    EXPECT_EQ(target("click_at", JSONValue::object({{"x", JSONValue(-50)}, {"y", JSONValue(-50)}})), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, PerceptionOnToolkit, testing::Values(Toolkit::qt, Toolkit::gtk),
                         [](const auto& info) { return name(info.param).toStdString(); });

ScreenSnapshot readTree(const QStringList& arguments)
{
    const auto fixture = DesktopFixture::start(Toolkit::tree, arguments);
    if (!fixture)
        return {};
    test::ManualClock clock;
    AXPerception perception;
    return test::runTask(perception.snapshot());
}

TEST(PerceptionOfAGeneratedTree, ListsAtMost220)
{
    const ScreenSnapshot all = readTree({QStringLiteral("--buttons"), QStringLiteral("220")});
    EXPECT_EQ(all.elements.size(), 220u);
    EXPECT_FALSE(all.truncated);
    // The 221st record: the plain text is the one left out, the controls stay.
    const ScreenSnapshot cut =
        readTree({QStringLiteral("--buttons"), QStringLiteral("220"), QStringLiteral("--label-at"), QStringLiteral("100")});
    EXPECT_EQ(cut.elements.size(), 220u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_FALSE(cut.controlsCut);
    EXPECT_EQ(find(cut, QStringLiteral("Plain text")), nullptr);
    EXPECT_TRUE(AXPerception::render(cut).contains(QStringLiteral("(The list was shortened.")));
}

TEST(PerceptionOfAGeneratedTree, ListsWhatIsShowing)
{
    const ScreenSnapshot s = readTree({QStringLiteral("--menus")});
    EXPECT_FALSE(s.truncated);
    for (const UIElementInfo& info : s.elements) {
        EXPECT_FALSE(info.label.value_or(QString()).startsWith(QStringLiteral("Menu item")));
        for (const char* className : {"GtkButton", "AdwGizmo", "GtkSourceView", "GtkNotebook"})
            EXPECT_NE(info.label, QString::fromLatin1(className));
    }
    EXPECT_NE(find(s, QStringLiteral("File")), nullptr);
    EXPECT_NE(find(s, QStringLiteral("The file was changed on disk")), nullptr);
    EXPECT_NE(find(s, QStringLiteral("notes.txt")), nullptr);
    // A key and the label inside it are one button.
    for (const char* key : {"7", "8"}) {
        const auto named = std::count_if(s.elements.begin(), s.elements.end(), [&](const UIElementInfo& info) {
            return info.label == QString::fromLatin1(key) || info.value == QString::fromLatin1(key);
        });
        EXPECT_EQ(named, 1) << key;
        ASSERT_NE(find(s, QString::fromLatin1(key)), nullptr);
        EXPECT_EQ(find(s, QString::fromLatin1(key))->role, QStringLiteral("AXButton"));
    }
    // The long text shows where its caret is, with both ends marked as left out.
    const auto document = std::find_if(s.elements.begin(), s.elements.end(),
                                       [](const UIElementInfo& info) { return info.role == QStringLiteral("AXTextArea"); });
    ASSERT_NE(document, s.elements.end());
    const QString line = AXPerception::renderElementLine(*document);
    EXPECT_TRUE(line.contains(QStringLiteral("line 150"))) << line.toStdString();
    EXPECT_TRUE(document->value->startsWith(QStringLiteral("\u2026"))) << line.toStdString();
    EXPECT_TRUE(document->value->endsWith(QStringLiteral("\u2026"))) << line.toStdString();
}

TEST(PerceptionOfAGeneratedTree, KeepsTheButtonsBesideALongList)
{
    const ScreenSnapshot s = readTree({QStringLiteral("--rows"), QStringLiteral("5000")});
    EXPECT_NE(find(s, QStringLiteral("OK")), nullptr);
    EXPECT_NE(find(s, QStringLiteral("Cancel")), nullptr);
    EXPECT_NE(find(s, QStringLiteral("Row 1")), nullptr);
    EXPECT_EQ(s.elements.size(), size_t(AXPerception::maxElements));
    EXPECT_TRUE(s.truncated);
    const QString text = AXPerception::render(s);
    EXPECT_FALSE(text.contains(QStringLiteral("every control you can act on is above")));
    EXPECT_TRUE(text.contains(QStringLiteral("so some controls are missing too")));
}

TEST(PerceptionOfAGeneratedTree, BadTreesEndWithinTheLimits)
{
    const struct {
        const char* name;
        QStringList arguments;
        std::function<void(const ScreenSnapshot&)> check;
    } cases[] = {
        {"the application vanishes mid-walk",
         {QStringLiteral("--buttons"), QStringLiteral("60"), QStringLiteral("--vanish-after"), QStringLiteral("90")},
         [](const ScreenSnapshot& s) {
             EXPECT_EQ(s.appName, QStringLiteral("Tree Fixture"));
             EXPECT_LE(s.elements.size(), 60u);
             // The calls after the end found nobody: those elements have no frame.
             EXPECT_TRUE(std::any_of(s.elements.begin(), s.elements.end(), [](const UIElementInfo& i) { return !i.frame; }));
         }},
        {"a panel that contains its parent",
         {QStringLiteral("--cycle")},
         [](const ScreenSnapshot& s) {
             ASSERT_EQ(s.elements.size(), 2u);
             EXPECT_EQ(s.elements[0].label, QStringLiteral("Inside"));
             EXPECT_EQ(s.elements[1].label, QStringLiteral("Deep"));
         }},
        {"control characters",
         {QStringLiteral("--control")},
         [](const ScreenSnapshot& s) {
             ASSERT_EQ(s.elements.size(), 2u);
             EXPECT_EQ(s.elements[0].label, QStringLiteral("Send[31m"));
             EXPECT_EQ(AXPerception::renderElementLine(s.elements[1]),
                       QStringLiteral("[%1] TextField = \"line \u23CE one tab\" <editable>").arg(s.elements[1].id));
         }},
        {"100 KB values",
         {QStringLiteral("--big")},
         [](const ScreenSnapshot& s) {
             ASSERT_EQ(s.elements.size(), 2u);
             EXPECT_EQ(AXPerception::renderElementLine(s.elements[0]),
                       QStringLiteral("[%1] Button \"%2\u2026\"").arg(s.elements[0].id, QString(120, QLatin1Char('b'))));
             EXPECT_LE(s.elements[1].value->size(), 2000);
         }},
        {"more objects than a walk visits",
         {QStringLiteral("--nodes"), QStringLiteral("2600"), QStringLiteral("--every"), QStringLiteral("1000")},
         [](const ScreenSnapshot& s) {
             EXPECT_TRUE(s.truncated);
             EXPECT_TRUE(s.controlsCut);
             EXPECT_LE(s.elements.size(), 2u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(readTree(c.arguments));
    }
}

TEST(PerceptionOnWayland, SeesNoOtherApplication)
{
    test::ScopedEnvironment wayland{{"XDG_SESSION_TYPE", QByteArray("wayland")}};
    test::ManualClock clock;
    AXPerception perception;
    const ScreenSnapshot snapshot = test::runTask(perception.snapshot());
    EXPECT_EQ(snapshot.appName, QStringLiteral("(no other app)"));
    EXPECT_EQ(snapshot.bundleID, QStringLiteral("-"));
    EXPECT_TRUE(snapshot.elements.empty());
}

} // namespace
} // namespace vorlex
