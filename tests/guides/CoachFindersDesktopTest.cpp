#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "guides/CoachFinders.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

// The tree fixture's application on the accessibility bus.
AccessibleRef applicationOf(AtspiReader& reader, const DesktopFixture& fixture)
{
    for (const AccessibleRef& app : test::runTask(reader.applications()))
        if (test::runTask(reader.processId(app.service)) == fixture.pid())
            return app;
    return {};
}

struct Pane {
    std::unique_ptr<DesktopFixture> fixture;
    std::optional<AtspiReader> reader;
    AccessibleRef application;

    explicit Pane(const QStringList& arguments)
    {
        fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, arguments);
        const auto bus = test::runTask(AtspiBus::connection(2s));
        if (!fixture || !bus)
            return;
        reader.emplace(*bus, 2s);
        application = applicationOf(*reader, *fixture);
    }
    CoachFinders finders(bool devMode = false, bool* logged = nullptr) const
    {
        return CoachFinders(*reader, application, devMode, logged);
    }
};

QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

TEST(CoachFindersDesktop, VoiceRowByExactIdentifierScrolledWhenOffScreen)
{
    Pane pane({QStringLiteral("--pane"), QStringLiteral("none")});
    ASSERT_FALSE(pane.application.isNull());
    CoachFinders finders = pane.finders();
    EXPECT_EQ(test::runTask(finders.voiceRowTarget(QStringLiteral("voice.anna"), false)), QRectF(110, 120, 300, 24));
    EXPECT_EQ(test::runTask(finders.voiceRowTarget(QStringLiteral("Voice.anna"), false)), std::nullopt);
    // The 4-wide row of the focused window is passed over for its twin in the other window.
    EXPECT_EQ(test::runTask(finders.voiceRowTarget(QStringLiteral("voice.twin"), false)), QRectF(710, 150, 280, 24));
    // Below every screen: scrolled although not asked to, and read again.
    EXPECT_EQ(test::runTask(finders.voiceRowTarget(QStringLiteral("voice.far"), false)), QRectF(110, 400, 300, 24));
    EXPECT_EQ(test::runTask(finders.findSheet()), std::nullopt);
    EXPECT_EQ(test::runTask(finders.sheetRowTarget()), std::nullopt);
}

TEST(CoachFindersDesktop, InformationButtonInEachForm)
{
    struct Case {
        const char* form;
        std::optional<QRectF> target;
    };
    const std::vector<Case> cases = {
        {"exact", QRectF(420, 560, 20, 20)},
        {"case", QRectF(430, 560, 20, 20)},
        {"group", QRectF(470, 562, 20, 20)}, // the right one of two wide buttons
        {"narrow", QRectF(450, 590, 20, 20)}, // 4 wide, its button too: the fourth matcher's
        {"none", std::nullopt},
    };
    for (const Case& c : cases) {
        Pane pane({QStringLiteral("--pane"), QString::fromLatin1(c.form)});
        ASSERT_FALSE(pane.application.isNull()) << c.form;
        CoachFinders finders = pane.finders();
        EXPECT_EQ(test::runTask(finders.infoButtonTarget(false)), c.target) << c.form;
    }
}

TEST(CoachFindersDesktop, SheetRowAboveTheRightColumnLoggedOncePerWalk)
{
    // Sheet (600, 100, 400, 300): x0 740; the last three are outside the column.
    Pane pane({QStringLiteral("--pane"), QStringLiteral("none"), QStringLiteral("--sheet"),
               QStringLiteral("760,230,50,20;750,200,40,20;970,250,20,20;800,100,50,20;700,250,20,20")});
    ASSERT_FALSE(pane.application.isNull());
    bool logged = false;
    CoachFinders finders = pane.finders(true, &logged);
    const auto sheet = test::runTask(finders.findSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name, QStringLiteral("Voices"));
    EXPECT_EQ(test::runTask(finders.sheetRowTarget()), QRectF(750, 170, 80, 32));
    EXPECT_TRUE(logged);
    EXPECT_EQ(test::runTask(finders.sheetRowTarget()), QRectF(750, 170, 80, 32));
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("2. adım hedefi: (750, 170, 80, 32) | pencere: (600, 100, 400, 300) | satır denetimi: 2, aralık: 30")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Sağ sütun 1/1: y100 x800 50×20 AXIncrementor[]«0.5» | y200 x750 40×20 AXIncrementor[]«0.5» | y230 x760 50×20 AXSlider[]«0.5» | y250 x970 20×20 AXSlider[]«0.5»")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Sağ sütun toplam öğe: 4")), 1);
}

} // namespace
} // namespace vorlex
