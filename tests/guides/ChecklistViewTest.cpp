#include "guides/ChecklistCenter.h"
#include "guides/ChecklistLook.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

QStringList ids(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

const QStringList catalogue = ids({"voice", "screen", "personalization", "clipboard", "reminder", "task",
                                   "connection", "meeting", "activity", "offline", "features"});

// The panel over a center whose stored ticks the test chooses, on the manual clock.
class ChecklistViewTest : public testing::Test {
protected:
    void SetUp() override { Localization::shared().setLanguage(AppLanguage::english); }
    void TearDown() override { Localization::shared().setLanguage(AppLanguage::english); }

    void make(const QStringList& done)
    {
        JSONValue::Array values;
        for (const QString& id : done)
            values.emplace_back(id);
        settings.set(QStringLiteral("checklistCompleted"), JSONValue(std::move(values)));
        center = std::make_unique<ChecklistCenter>(state, settings);
        look = std::make_unique<ChecklistLook>(*center, ChecklistActions{}, [this](qreal h) { heights.append(h); });
    }
    void show()
    {
        views.load(QStringLiteral("Vorlex.Guides"), QStringLiteral("ChecklistView"),
                   {{QStringLiteral("look"), QVariant::fromValue(look.get())}}, 306);
        views.settle();
        rest();
    }
    void rest() { views.advance(1500ms, 50ms); }
    QQuickItem* item(const char* name) const { return views.find(QString::fromLatin1(name)); }
    qreal contentY() const { return item("checklistList")->property("contentY").toReal(); }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/checklist-views.json")};
    AppState state{settings};
    std::unique_ptr<ChecklistCenter> center;
    std::unique_ptr<ChecklistLook> look;
    QList<qreal> heights;
    test::ViewHarness views{&clock};
};

TEST_F(ChecklistViewTest, CountPillBarAndSectionsFollowTheDoneCount)
{
    struct Case {
        QStringList done;
        bool collapsed;
        QString pill;
        QColor ink;
        qreal fillOf33;
        int barPadding;
        bool list;
        bool finish;
    };
    const QColor green = ChecklistLook::doneGreen();
    const QColor grey = ChecklistLook::white(0.6);
    const Case cases[] = {
        {{}, false, QStringLiteral("0/11"), grey, 0, 9, true, false},
        // An eleventh of 33 is 3: the fill is never thinner than 4.
        {ids({"task"}), false, QStringLiteral("1/11"), grey, 4, 9, true, false},
        {catalogue, false, QStringLiteral("11/11"), green, 33, 9, true, true},
        {catalogue, true, QStringLiteral("11/11"), green, 33, 11, false, false},
    };
    for (const Case& c : cases) {
        make(c.done);
        center->setCollapsed(c.collapsed);
        SCOPED_TRACE((c.pill + (c.collapsed ? QStringLiteral(" collapsed") : QString())).toStdString());
        EXPECT_EQ(look->pillText(), c.pill);
        EXPECT_EQ(look->pillInk(), c.ink);
        EXPECT_EQ(look->barStart(), c.done.size() == 11 ? green : ChecklistLook::progressBlue());
        EXPECT_EQ(look->fillWidth(33), c.fillOf33);
        EXPECT_EQ(look->barBottomPadding(), c.barPadding);
        EXPECT_EQ(look->listShown(), c.list);
        EXPECT_EQ(look->finishShown(), c.finish);
        EXPECT_EQ(look->subtitle(), c.collapsed ? QStringLiteral("11 of 11 done")
                                                : QStringLiteral("Try these to get the most out of Vorlex"));
        EXPECT_EQ(look->chevronRotation(), c.collapsed ? -90 : 0);
    }
}

TEST_F(ChecklistViewTest, DoneRowsSinkAndEachStateHasItsColours)
{
    make(ids({"voice", "meeting"}));
    EXPECT_EQ(look->orderedQuests(), ids({"screen", "personalization", "clipboard", "reminder", "task", "connection",
                                          "activity", "offline", "features", "voice", "meeting"}));

    center->setOpen(true);
    settings.set(QStringLiteral("checklistClipboardSeen"), true);
    center->refresh();
    ASSERT_EQ(center->celebrating(), QStringLiteral("clipboard"));
    look->hoverQuest(QStringLiteral("voice"), true);
    look->hoverQuest(QStringLiteral("screen"), true);
    look->hoverQuest(QStringLiteral("voice"), false);
    look->hoverQuest(QStringLiteral("task"), true);
    look->hoverQuest(QStringLiteral("task"), false);
    look->hoverQuest(QStringLiteral("meeting"), true);
    struct Row {
        const char* id;
        qreal fill;
        qreal chevron;
    };
    // Open, open hovered, done, done hovered; the celebrated row is green whatever else holds.
    for (const Row& row : {Row{"reminder", 0.05, 0.3}, Row{"voice", 0.03, 0.16}, Row{"meeting", 0.07, 0.45}}) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(look->rowFill(QString::fromLatin1(row.id)), ChecklistLook::white(row.fill));
        EXPECT_EQ(look->rowChevron(QString::fromLatin1(row.id)), ChecklistLook::white(row.chevron));
    }
    look->hoverQuest(QStringLiteral("meeting"), false);
    look->hoverQuest(QStringLiteral("task"), true);
    EXPECT_EQ(look->rowFill(QStringLiteral("task")), ChecklistLook::white(0.09));
    EXPECT_EQ(look->rowChevron(QStringLiteral("task")), ChecklistLook::white(0.7));
    EXPECT_EQ(look->rowFill(QStringLiteral("clipboard")), ChecklistLook::tinted(ChecklistLook::doneGreen(), 0.16));
    EXPECT_EQ(look->rowIconScale(QStringLiteral("clipboard")), 1.16);
    EXPECT_EQ(look->rowSymbol(QStringLiteral("clipboard")), QStringLiteral("checkmark"));
}

TEST_F(ChecklistViewTest, HoverMovingStraightOnKeepsTheNewerAndLeavingClearsOnlyItsOwn)
{
    make({});
    look->hoverControl(QStringLiteral("collapse"), true);
    look->hoverControl(QStringLiteral("close"), true);
    look->hoverControl(QStringLiteral("collapse"), false);
    EXPECT_EQ(look->hoveredControl(), QStringLiteral("close"));
    look->hoverControl(QStringLiteral("close"), false);
    EXPECT_EQ(look->hoveredControl(), QString());

    look->hoverQuest(QStringLiteral("task"), true);
    look->hoverQuest(QStringLiteral("meeting"), true);
    look->hoverQuest(QStringLiteral("task"), false);
    EXPECT_EQ(look->hoveredQuest(), QStringLiteral("meeting"));
}

TEST_F(ChecklistViewTest, PanelIs306WideWithTheSealAtItsLandingPointAndTheListCut)
{
    make({});
    show();
    QQuickItem* card = item("checklistCard");
    QQuickItem* seal = item("checklistSeal");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 306);
    const QPointF sealCentre = seal->mapToItem(card, QPointF(13, 13));
    EXPECT_EQ(sealCentre, QPointF(25, 26));
    // Eleven rows stand taller than the cap: the list shows 336 and scrolls.
    EXPECT_GT(look->listHeight(), 336);
    EXPECT_EQ(item("checklistList")->height(), 336);
    ASSERT_FALSE(heights.isEmpty());
    EXPECT_EQ(heights.last(), card->height());
    views.checkGeometry(QStringLiteral("none done"));
    views.savePng(QStringLiteral("checklist-0-of-11"));

    // Collapsing keeps the measured list height, so expanding does not start from 0 again.
    const qreal measured = look->listHeight();
    center->setCollapsed(true);
    rest();
    EXPECT_LT(heights.last(), 100);
    views.savePng(QStringLiteral("checklist-collapsed"));
    center->setCollapsed(false);
    rest();
    EXPECT_EQ(look->listHeight(), measured);
    EXPECT_EQ(item("checklistList")->height(), 336);
}

TEST_F(ChecklistViewTest, CompletingTheHeadQuestScrollsBackToTheTopAndNoOtherDoes)
{
    make(ids({"voice", "screen", "personalization"}));
    show();
    QQuickItem* list = item("checklistList");
    center->setOpen(true);
    list->setProperty("contentY", 120);
    settings.set(QStringLiteral("checklistFeaturesSeen"), true);
    center->refresh();
    rest();
    EXPECT_EQ(contentY(), 120) << "features was not at the head";

    settings.set(QStringLiteral("checklistClipboardSeen"), true);
    center->refresh();
    views.advance(260ms);
    EXPECT_EQ(contentY(), 0) << "clipboard was the head: back to the new first quest";
}

TEST_F(ChecklistViewTest, StatesAsDrawn)
{
    make(ids({"voice", "screen", "personalization"}));
    show();
    center->setOpen(true);
    settings.set(QStringLiteral("checklistClipboardSeen"), true);
    center->refresh();
    views.advance(600ms, 50ms);
    ASSERT_EQ(look->pillText(), QStringLiteral("4/11"));
    views.checkGeometry(QStringLiteral("celebrating"));
    views.savePng(QStringLiteral("checklist-4-of-11-celebrating"));
    views.unload();

    make(catalogue);
    show();
    QQuickItem* finish = item("checklistFinishButton");
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->isVisible());
    views.checkGeometry(QStringLiteral("all done"));
    views.savePng(QStringLiteral("checklist-11-of-11"));
    views.unload();

    make(ids({"task"}));
    center->setCollapsed(true);
    show();
    Localization::shared().setLanguage(AppLanguage::arabic);
    rest();
    const QString arabic = look->subtitle();
    EXPECT_NE(arabic, QStringLiteral("1 of 11 done"));
    EXPECT_EQ(look->pillText(), QStringLiteral("1/11")) << "the pill keeps plain digits";
    views.savePng(QStringLiteral("checklist-collapsed-arabic"));
}

} // namespace
