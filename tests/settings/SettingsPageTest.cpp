// The settings page offscreen over the program's settings, with a private keyring: every
// category from its sidebar row, hover in both event orders, and the unsaved-changes banner.
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/ViewHarness.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlIncubationController>
#include <QtTest/QTest>
#include <QtQuick/QQuickItem>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

QString png(const QString& name) { return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name; }

class SettingsPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::PrivateKeyring::failure, nullptr) << test::PrivateKeyring::failure;
        AppSettings::shared().defaults().remove(QStringLiteral("settingsCategory"));
        state.openSettings();
        root = views.loadSource(QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: 520 }\n"),
                                {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 600);
        ASSERT_NE(root, nullptr);
        page = qvariant_cast<SettingsView*>(root->property("settings"));
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        views.unload();
        state.setSettingsOpen(false);
    }

    QQuickItem* row(SettingsCategory category) const { return views.findAll(QStringLiteral("categoryRow")).value(int(category)); }
    static qreal fillOf(QQuickItem* categoryRow)
    {
        for (QQuickItem* child : categoryRow->childItems())
            if (child->objectName() == QLatin1String("categoryRowFill"))
                return child->property("color").value<QColor>().alphaF();
        return -1;
    }
    QString shownText(const char* name) const { return views.find(QString::fromLatin1(name))->property("text").toString(); }

    AppState state{SettingsStore::shared()};
    SettingsViewSource source{state, nullptr, SettingsView::Actions{}};
    test::ViewHarness views;
    QQuickItem* root = nullptr;
    SettingsView* page = nullptr;
};

TEST_F(SettingsPageTest, EachCategoryOpensWithItsHeader)
{
    ASSERT_EQ(views.findAll(QStringLiteral("categoryRow")).size(), SettingsCategory::count);
    EXPECT_EQ(page->category(), SettingsCategory::ai);
    EXPECT_NEAR(fillOf(row(SettingsCategory::ai)), 0.13, 1e-3);
    for (SettingsCategory category : SettingsCategory::allCases()) {
        SCOPED_TRACE(category.rawValue().toStdString());
        views.click(row(category));
        views.settle();
        // Written at once; the detail follows without anything else.
        EXPECT_EQ(AppSettings::shared().defaults().string(QStringLiteral("settingsCategory")), category.rawValue());
        EXPECT_EQ(shownText("categoryHeaderTitle"), Localization::shared().string(category.titleKey()));
        EXPECT_EQ(shownText("categoryHeaderSummary"), Localization::shared().string(category.summaryKey()));
        views.unhover();
        views.settle();
        views.checkGeometry(category.rawValue());
        views.savePng(png(QStringLiteral("settings-") + category.rawValue()));
    }
}

// A page's parts below the fold come in the frames after its first: the next category starts at
// its top, whatever the last one was scrolled to, so the first frame's shorter page cuts no
// offset back, and it ends with every part made (the voice page's two rows of sound chips whole).
TEST_F(SettingsPageTest, AnotherCategoryStartsAtItsTopAndEndsComplete)
{
    views.click(row(SettingsCategory::personalization));
    views.settle();
    ASSERT_NE(views.find(QStringLiteral("memoryView")), nullptr);
    QQuickItem* detail = views.find(QStringLiteral("settingsDetailScroll"));
    ASSERT_NE(detail, nullptr);
    detail->setProperty("contentY", 900);
    views.settle();
    EXPECT_EQ(detail->property("contentY").toReal(), 900);

    views.click(row(SettingsCategory::voice));
    views.unhover();
    views.settle();
    EXPECT_EQ(detail->property("contentY").toReal(), 0);
    ASSERT_NE(views.find(QStringLiteral("reminderSoundCard")), nullptr);
    qsizetype chips = 0;
    const std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
        chips += item->objectName().startsWith(QLatin1String("soundChip_")) ? 1 : 0;
        for (QQuickItem* child : item->childItems())
            count(child);
    };
    count(root);
    EXPECT_EQ(chips, page->voice()->listeningChips().size() + page->voice()->reminderChips().size());
    EXPECT_GT(page->voice()->listeningChips().size(), 24);
}

// A page once made is kept while another category is shown, hidden, and shown again when its
// category comes back; a field being edited on it gives up the focus when it goes out of view,
// so the keys never reach a field nobody sees.
TEST_F(SettingsPageTest, APageIsKeptHiddenAndAFieldOnItLosesTheFocus)
{
    views.click(row(SettingsCategory::personalization));
    views.unhover();
    views.settle();
    QQuickItem* personal = views.find(QStringLiteral("personalizationPage"));
    QQuickItem* nickname = views.find(QStringLiteral("nicknameRow"));
    ASSERT_NE(personal, nullptr);
    ASSERT_NE(nickname, nullptr);
    QQuickItem* input = nullptr;
    const std::function<void(QQuickItem*)> findInput = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("settingsTextInput"))
            input = item;
        for (QQuickItem* child : item->childItems())
            findInput(child);
    };
    findInput(nickname);
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    ASSERT_TRUE(input->hasActiveFocus());

    views.click(row(SettingsCategory::voice));
    views.unhover();
    views.settle();
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_FALSE(personal->isVisible());
    ASSERT_NE(views.find(QStringLiteral("voicePage")), nullptr);
    EXPECT_TRUE(views.find(QStringLiteral("voicePage"))->isVisible());

    views.click(row(SettingsCategory::personalization));
    views.unhover();
    views.settle();
    EXPECT_EQ(views.find(QStringLiteral("personalizationPage")), personal);
    EXPECT_TRUE(personal->isVisible());
    EXPECT_FALSE(views.find(QStringLiteral("voicePage"))->isVisible());
    views.checkGeometry(QStringLiteral("personalization"));
}

TEST_F(SettingsPageTest, HoverLightsOneRowAndTheSelectionWins)
{
    views.hover(row(SettingsCategory::voice));
    views.settle();
    EXPECT_NEAR(fillOf(row(SettingsCategory::voice)), 0.06, 1e-3);
    // Straight on to the next row: only the new one stays lit.
    views.hover(row(SettingsCategory::dictation));
    views.settle();
    EXPECT_EQ(fillOf(row(SettingsCategory::voice)), 0);
    EXPECT_NEAR(fillOf(row(SettingsCategory::dictation)), 0.06, 1e-3);
    views.savePng(png(QStringLiteral("settings-hover")));
    // The selected row under the pointer keeps the selected look.
    views.hover(row(SettingsCategory::ai));
    views.settle();
    EXPECT_NEAR(fillOf(row(SettingsCategory::ai)), 0.13, 1e-3);
}

TEST_F(SettingsPageTest, TheBannerShowsAfterTheFirstLeaveAndGoesWithTheDraft)
{
    // A short page: the AI and app pages are taller than the detail and scroll.
    page->setCategory(SettingsCategory::permissions);
    views.settle();
    // Not made before the first prompt.
    EXPECT_EQ(views.find(QStringLiteral("unsavedBanner")), nullptr);
    page->setNicknameDraft(QStringLiteral("Ada"));
    EXPECT_FALSE(state.requestLeaveSettings());
    views.advance(std::chrono::milliseconds(300));
    QQuickItem* banner = views.find(QStringLiteral("unsavedBanner"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(shownText("unsavedText"), Localization::shared().string(QStringLiteral("settings.unsaved")));
    views.expectInside(views.find(QStringLiteral("settingsDetail")), QStringLiteral("banner"));
    views.checkGeometry(QStringLiteral("banner"));
    views.savePng(png(QStringLiteral("settings-banner")));
    page->setNicknameDraft(QString());
    views.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(banner->isVisible());
}

// Where each shown item of a page stands, by its object name and place in the tree.
QMap<QString, QRectF> placesIn(QQuickItem* page)
{
    QMap<QString, QRectF> places;
    const std::function<void(QQuickItem*, const QString&)> walk = [&](QQuickItem* item, const QString& path) {
        if (!item->isVisible())
            return;
        places.insert(path, item->mapRectToItem(page, QRectF(0, 0, item->width(), item->height())));
        const QList<QQuickItem*> children = item->childItems();
        for (qsizetype i = 0; i < children.size(); ++i)
            walk(children[i], path + QLatin1Char('/') + children[i]->objectName() + QLatin1Char('#') + QString::number(i));
    };
    walk(page, page->objectName());
    return places;
}

// An incubation controller the test drives itself, a step at a time.
class SteppedIncubation : public QQmlIncubationController {};

// With the engine making asynchronous loads in the background, the other categories' pages are
// made once the opened page's frames are drawn, hidden. A category chosen before its page is
// made gets it at once and whole; the rest go on being made, and a page made ahead shows as a
// page made on its visit would, every item in the same place.
class SettingsPagesAheadTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        views.engine().setIncubationController(&incubation);
        SettingsPageTest::SetUp();
    }
    void TearDown() override
    {
        SettingsPageTest::TearDown();
        views.engine().setIncubationController(nullptr);
    }
    void finishBackground()
    {
        for (int i = 0; i < 10000 && incubation.incubatingObjectCount() > 0; ++i)
            incubation.incubateFor(5);
        views.settle();
    }

    SteppedIncubation incubation;
};

// A page made in the background comes a piece at a time, its cards in steps of their own
// (no step makes a whole page), and its loader is ready only once every piece is there.
TEST_F(SettingsPagesAheadTest, APageMadeAheadIsReadyOnlyWithAllItsPieces)
{
    views.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return incubation.incubatingObjectCount() >= 9; }));
    const QStringList pieces{QStringLiteral("personalizationToggleCard"), QStringLiteral("aboutYouCard"),
                             QStringLiteral("nicknameRow"), QStringLiteral("occupationRow"),
                             QStringLiteral("personalityCard"), QStringLiteral("personalityChoices"),
                             QStringLiteral("customPersonalityActions"), QStringLiteral("formatCard"),
                             QStringLiteral("moreAboutCard"), QStringLiteral("resetPersonalizationCard")};
    const std::function<bool(QQuickItem*, const QString&)> holds = [&](QQuickItem* item, const QString& name) {
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(),
                           [&](QQuickItem* child) { return child->objectName() == name || holds(child, name); });
    };
    QPointer<QQuickItem> page;
    bool withoutItsCards = false;
    bool ready = false;
    // One step at a time: a time of 0 ends each call after its first step.
    for (int i = 0; i < 100000 && incubation.incubatingObjectCount() > 0 && !ready; ++i) {
        incubation.incubateFor(0);
        if (!page)
            page = views.find(QStringLiteral("personalizationPage"));
        if (!page)
            continue;
        ready = page->parentItem()->property("status").toInt() == 1; // Loader.Ready
        if (!ready && !withoutItsCards)
            withoutItsCards = !holds(page, QStringLiteral("aboutYouCard"));
    }
    ASSERT_TRUE(page);
    for (const QString& name : pieces) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(holds(page, name));
    }
    EXPECT_TRUE(ready);
    EXPECT_TRUE(withoutItsCards);
}

TEST_F(SettingsPagesAheadTest, PagesAreMadeHiddenAndAChosenOneAtOnce)
{
    views.settle();
    // The pages' files may still be compiling on the loader's thread: their incubation starts after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return incubation.incubatingObjectCount() >= 9; }));
    EXPECT_EQ(views.find(QStringLiteral("voicePage")), nullptr);
    // Partly made in the background, then chosen: made again in view, with its parts below the fold.
    incubation.incubateFor(1);
    views.click(row(SettingsCategory::voice));
    views.unhover();
    views.settle();
    ASSERT_NE(views.find(QStringLiteral("voicePage")), nullptr);
    EXPECT_TRUE(views.find(QStringLiteral("voicePage"))->isVisible());
    EXPECT_EQ(views.findAll(QStringLiteral("voicePage")).size(), 1);
    EXPECT_NE(views.find(QStringLiteral("reminderSoundCard")), nullptr);
    EXPECT_GT(incubation.incubatingObjectCount(), 0);

    finishBackground();
    for (const char* name : {"aiPage", "personalizationPage", "languagesPage", "dictationPage", "meetingsPage",
                             "activityPage", "permissionsPage", "supportPage", "appPage"}) {
        SCOPED_TRACE(name);
        QQuickItem* made = views.find(QString::fromLatin1(name));
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->isVisible());
    }
    // Made whole while hidden: its last stage's card is there before any visit; the memory,
    // read while it is in view, waits for the visit.
    EXPECT_NE(views.find(QStringLiteral("resetPersonalizationCard")), nullptr);
    EXPECT_EQ(views.find(QStringLiteral("memoryView")), nullptr);

    views.click(row(SettingsCategory::personalization));
    views.unhover();
    views.settle();
    QQuickItem* ahead = views.find(QStringLiteral("personalizationPage"));
    ASSERT_TRUE(ahead->isVisible());
    EXPECT_NE(views.find(QStringLiteral("memoryView")), nullptr);
    views.checkGeometry(QStringLiteral("personalization-ahead"));
    views.savePng(png(QStringLiteral("settings-personalization-ahead")));
    const QMap<QString, QRectF> aheadPlaces = placesIn(ahead);

    // The same category opened without the background: made on its visit.
    views.unload();
    views.engine().setIncubationController(nullptr);
    root = views.loadSource(QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: 520 }\n"),
                            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 600);
    ASSERT_NE(root, nullptr);
    views.unhover();
    views.settle();
    QQuickItem* visited = views.find(QStringLiteral("personalizationPage"));
    ASSERT_NE(visited, nullptr);
    ASSERT_TRUE(visited->isVisible());
    EXPECT_EQ(placesIn(visited), aheadPlaces);
}

// Mirrored as the island mirrors it for Arabic: the sidebar at the right edge, the detail to
// its left, and each row's symbol and title starting from the right.
TEST_F(SettingsPageTest, InArabicTheSidebarStandsAtTheRightAndItsRowsStartThere)
{
    views.unload();
    Localization::shared().setLanguage(AppLanguage::arabic);
    const auto english = qScopeGuard([] { Localization::shared().setLanguage(AppLanguage::english); });
    root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
Item {
    id: island
    required property SettingsViewSource source
    implicitHeight: 520
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    SettingsPage { anchors.fill: parent; source: island.source }
}
)"),
                            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 600);
    ASSERT_NE(root, nullptr);
    views.settle();
    const auto bounds = [&](QQuickItem* item) { return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height())); };
    const QRectF sidebar = bounds(views.find(QStringLiteral("settingsSidebar")));
    const QRectF detail = bounds(views.find(QStringLiteral("settingsDetail")));
    EXPECT_DOUBLE_EQ(sidebar.right(), root->width());
    EXPECT_DOUBLE_EQ(detail.left(), 0);
    EXPECT_DOUBLE_EQ(detail.right(), sidebar.left());

    QQuickItem* categoryRow = row(SettingsCategory::ai);
    ASSERT_NE(categoryRow, nullptr);
    const QRectF rowBounds = bounds(categoryRow);
    QQuickItem* title = nullptr;
    QQuickItem* symbol = nullptr;
    for (QQuickItem* child : categoryRow->childItems()) {
        if (child->objectName() == QLatin1String("categoryTitle"))
            title = child;
        else if (child->objectName() == QLatin1String("categorySymbol"))
            symbol = child;
    }
    ASSERT_TRUE(title && symbol);
    EXPECT_GT(bounds(symbol).left(), bounds(title).right() - 1) << "the symbol first, from the right";
    EXPECT_NEAR(rowBounds.right() - bounds(symbol).center().x(), 9 + 17 / 2.0, 0.5);
    QQuickItem* label = views.find(QStringLiteral("categoryTitleLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    views.checkGeometry(QStringLiteral("arabic"));
    views.savePng(png(QStringLiteral("settings-arabic")));
}

} // namespace
