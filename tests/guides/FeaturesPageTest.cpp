#include "guides/FeatureCatalog.h"
#include "guides/FeaturesView.h"

#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

const FeatureItem* itemWith(const QString& id)
{
    for (const auto* catalogue : {&FeatureSection::core(), &FeatureSection::extra()})
        for (const FeatureSection& section : *catalogue)
            for (const FeatureItem& item : section.items)
                if (item.id == id)
                    return &item;
    return nullptr;
}

size_t itemCount(const std::vector<FeatureSection>& sections)
{
    size_t count = 0;
    for (const FeatureSection& section : sections)
        count += section.items.size();
    return count;
}

TEST(FeatureCatalog, HoldsBothCataloguesWithUniqueIDsAndEveryText)
{
    EXPECT_EQ(FeatureSection::core().size(), 9u);
    EXPECT_EQ(itemCount(FeatureSection::core()), 40u);
    EXPECT_EQ(FeatureSection::extra().size(), 7u);
    EXPECT_EQ(itemCount(FeatureSection::extra()), 27u);
    EXPECT_EQ(&FeatureSection::core(), &FeatureSection::core()) << "built once and shared";

    QStringList keys{QStringLiteral("features.intro.title"), QStringLiteral("features.intro.body"),
                     QStringLiteral("features.group.core"), QStringLiteral("features.group.extra"),
                     QStringLiteral("features.footer")};
    QSet<QString> ids;
    for (const auto* catalogue : {&FeatureSection::core(), &FeatureSection::extra()})
        for (const FeatureSection& section : *catalogue) {
            EXPECT_FALSE(ids.contains(section.id)) << section.id.toStdString();
            ids.insert(section.id);
            keys << section.titleKey() << section.summaryKey();
            for (const FeatureItem& item : section.items) {
                EXPECT_FALSE(ids.contains(item.id)) << item.id.toStdString();
                ids.insert(item.id);
                keys << item.titleKey() << item.bodyKey();
            }
        }
    EXPECT_EQ(keys.size(), 171);
    EXPECT_EQ(keys.first(), QStringLiteral("features.intro.title"));
    EXPECT_TRUE(keys.contains(QStringLiteral("features.talk.title")));
    EXPECT_TRUE(keys.contains(QStringLiteral("features.item.talk.hold.title")));

    QFile file(QStringLiteral(":/strings/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const JSONValue table = JSONValue::parse(file.readAll());
    QStringList missing;
    for (const QString& key : keys) {
        const JSONValue* text = table.member(key.toStdString());
        if (!text || !text->isString() || text->toQString().isEmpty())
            missing.append(key);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(FeatureCatalog, KeyCapsNameTheKeysTheHotkeysUse)
{
    SettingsStore settings(test::TemporaryHome::path() + QStringLiteral("/caps-settings.json"));
    AppState state(settings);
    FeaturesView view(state, settings);
    const auto caps = [&](const QString& section, const QString& item) {
        for (const QVariant& value : view.items(section)) {
            const QVariantMap row = value.toMap();
            if (row.value(QStringLiteral("id")).toString() == item)
                return row.value(QStringLiteral("caps")).toStringList();
        }
        return QStringList{QStringLiteral("no such item")};
    };
    struct Case {
        const char* commandKey;
        const char* fnKey;
        const char* section;
        const char* item;
        QStringList caps;
    };
    const Case cases[] = {
        // The defaults: Right Ctrl is Command and Right Alt is Fn, so Control and Option are the left keys.
        {nullptr, nullptr, "talk", "talk.hold", {"Left Ctrl", "Left Alt"}},
        {nullptr, nullptr, "talk", "talk.handsFree", {"Left Ctrl", "Left Alt", "1×"}},
        {nullptr, nullptr, "talk", "talk.stop", {"Esc"}},
        {nullptr, nullptr, "dictate", "dictate.hold", {"Left Ctrl", "Right Alt"}},
        {nullptr, nullptr, "clipboard", "clipboard.open", {"Right Ctrl", "2×", "V"}},
        {nullptr, nullptr, "write", "write.open", {"Left Ctrl", "2×"}},
        {nullptr, nullptr, "talk", "talk.laser", {}},
        // Keys given elsewhere free the right Ctrl and Alt for Control and Option.
        {"menu", "rightSuper", "talk", "talk.hold", {"Ctrl", "Alt"}},
        {"menu", "rightSuper", "dictate", "dictate.hold", {"Ctrl", "Right Super"}},
        {"menu", "rightSuper", "clipboard", "clipboard.open", {"Menu", "2×", "V"}},
        {"rightAlt", nullptr, "clipboard", "clipboard.open", {"Right Alt", "2×", "V"}},
        {"rightAlt", nullptr, "dictate", "dictate.handsFree", {"Left Ctrl", "Right Ctrl", "1×"}},
    };
    for (const Case& c : cases) {
        const QString label = QStringLiteral("%1/%2 %3").arg(QLatin1String(c.commandKey ? c.commandKey : "default"),
                                                             QLatin1String(c.fnKey ? c.fnKey : "default"),
                                                             QLatin1String(c.item));
        settings.remove(QStringLiteral("hotkeyCommandKey"));
        settings.remove(QStringLiteral("hotkeyFnKey"));
        if (c.commandKey)
            settings.set(QStringLiteral("hotkeyCommandKey"), JSONValue(c.commandKey));
        if (c.fnKey)
            settings.set(QStringLiteral("hotkeyFnKey"), JSONValue(c.fnKey));
        EXPECT_EQ(caps(QString::fromLatin1(c.section), QString::fromLatin1(c.item)), c.caps) << label.toStdString();
    }
    ASSERT_NE(itemWith(QStringLiteral("clipboard.open")), nullptr);
    EXPECT_TRUE(view.items(QStringLiteral("no.such.section")).isEmpty());
}

class FeaturesPageTest : public testing::Test {
protected:
    void SetUp() override { Localization::shared().setLanguage(AppLanguage::english); }

    QQuickItem* show(qreal width = 380)
    {
        QQuickItem* page = views.loadSource(QStringLiteral("import Vorlex.Guides\nFeaturesPage { implicitHeight: 430 }\n"),
                                            {{QStringLiteral("view"), QVariant::fromValue(&view)}}, width);
        views.settle();
        return page;
    }

    QQuickItem* card(const QString& id) const { return views.find(QStringLiteral("featureCard_") + id); }
    QQuickItem* headerOf(const QString& id) const
    {
        for (QQuickItem* header : views.findAll(QStringLiteral("featureCardHeader")))
            if (header->parentItem() && header->parentItem()->parentItem() == card(id))
                return header;
        return nullptr;
    }
    // The rows of every card, made only while a card is open.
    int rowCount() const
    {
        int rows = 0;
        for (QQuickItem* item : views.findAll(QStringLiteral("featureRowTitle")))
            rows += item ? 1 : 0;
        return rows;
    }
    QQuickItem* chevronOf(const QString& id) const
    {
        for (QQuickItem* chevron : views.findAll(QStringLiteral("featureChevron")))
            if (card(id)->isAncestorOf(chevron))
                return chevron;
        return nullptr;
    }
    // Scrolls the page so that the item shows, and lets it settle.
    void reveal(QQuickItem* item)
    {
        auto* scroll = views.find(QStringLiteral("featuresScroll"));
        const QPointF at = item->mapToItem(scroll->childItems().constFirst(), QPointF(0, 0));
        const qreal maxY = std::max<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height());
        scroll->setProperty("contentY", std::clamp<qreal>(at.y() - 40, 0, maxY));
        views.settle();
    }
    void clickAt(QQuickItem* item, QPointF local)
    {
        reveal(item);
        QTest::mouseClick(&views.window(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
        views.advance(300ms);
    }
    void toggle(const QString& id)
    {
        QQuickItem* header = headerOf(id);
        ASSERT_NE(header, nullptr) << id.toStdString();
        clickAt(header, QPointF(header->width() / 2, header->height() / 2));
    }
    QColor fill(const QString& id) const { return card(id)->property("color").value<QColor>(); }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    FeaturesView view{state, settings};
    test::ViewHarness views{&clock};
};

const QStringList allSections{"talk",     "dictate",   "clipboard", "tasks",  "meetings", "reminders",
                              "connections", "activity", "offline",  "write",  "documents", "memory",
                              "personalization", "voice", "island",  "privacy"};

TEST_F(FeaturesPageTest, CardsOpenOneAtATimeFromAnywhereOnTheirHeader)
{
    show();
    for (const QString& id : allSections)
        ASSERT_NE(card(id), nullptr) << id.toStdString();
    EXPECT_EQ(rowCount(), 0) << "closed cards make no rows";
    views.savePng(QStringLiteral("features-top"));

    toggle(QStringLiteral("talk"));
    EXPECT_EQ(state.featuresExpanded(), QStringList{QStringLiteral("talk")});
    EXPECT_EQ(rowCount(), 7);
    EXPECT_EQ(views.findAll(QStringLiteral("featureKeyCap")).size(), 6) << "2 + 3 + 1 caps";
    for (const QString& id : allSections)
        if (id != QStringLiteral("talk"))
            EXPECT_LT(fill(id).alphaF(), 0.06) << id.toStdString() << " stays closed";
    views.unhover();
    views.advance(300ms);
    reveal(card(QStringLiteral("talk")));
    views.savePng(QStringLiteral("features-talk-open"));

    // The gap between the texts and the chevron closes it too.
    QQuickItem* header = headerOf(QStringLiteral("talk"));
    clickAt(header, QPointF(header->width() - 14 - 9 - 3, 4));
    EXPECT_TRUE(state.featuresExpanded().isEmpty());
    EXPECT_EQ(rowCount(), 0) << "rows go once the card has closed";

    // A click on a row or a key cap changes nothing.
    toggle(QStringLiteral("clipboard"));
    ASSERT_EQ(views.findAll(QStringLiteral("featureKeyCap")).size(), 3);
    QQuickItem* cap = views.findAll(QStringLiteral("featureKeyCap")).constFirst();
    clickAt(cap, QPointF(cap->width() / 2, cap->height() / 2));
    QQuickItem* body = views.findAll(QStringLiteral("featureRowBody")).constLast();
    clickAt(body, QPointF(body->width() / 2, body->height() / 2));
    EXPECT_EQ(state.featuresExpanded(), QStringList{QStringLiteral("clipboard")});
    QStringList caps;
    for (QQuickItem* label : views.findAll(QStringLiteral("featureKeyCapText")))
        caps << label->property("text").toString();
    EXPECT_EQ(caps, (QStringList{QStringLiteral("Right Ctrl"), QStringLiteral("2×"), QStringLiteral("V")}));
}

TEST_F(FeaturesPageTest, AnOpenCardStaysBrightWhileItsChevronFollowsThePointer)
{
    show();
    toggle(QStringLiteral("tasks"));
    QQuickItem* tasks = card(QStringLiteral("tasks"));
    views.hover(headerOf(QStringLiteral("tasks")));
    views.advance(300ms);
    EXPECT_TRUE(tasks->property("hovering").toBool());
    EXPECT_DOUBLE_EQ(chevronOf(QStringLiteral("tasks"))->opacity(), 0.75);

    // The rows below the header are not the card's hover.
    views.hover(views.findAll(QStringLiteral("featureRowBody")).constFirst());
    views.advance(300ms);
    EXPECT_FALSE(tasks->property("hovering").toBool());
    EXPECT_NEAR(fill(QStringLiteral("tasks")).alphaF(), 0.07, 0.004) << "open keeps the bright fill";
    EXPECT_NEAR(tasks->property("border").value<QObject*>()->property("color").value<QColor>().alphaF(), 0.14, 0.004);
    EXPECT_DOUBLE_EQ(chevronOf(QStringLiteral("tasks"))->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(chevronOf(QStringLiteral("tasks"))->rotation(), 90);

    // A closed card hovered is bright too.
    views.hover(headerOf(QStringLiteral("meetings")));
    views.advance(300ms);
    EXPECT_NEAR(fill(QStringLiteral("meetings")).alphaF(), 0.07, 0.004);
    views.savePng(QStringLiteral("features-hover"));
    views.unhover();
    views.advance(300ms);
    EXPECT_NEAR(fill(QStringLiteral("meetings")).alphaF(), 0.05, 0.004);
}

TEST_F(FeaturesPageTest, EveryCardOpenWrapsItsTextsWithNothingCut)
{
    for (const qreal width : {380.0, 230.0}) {
        state.setFeaturesExpanded({});
        show(width);
        for (const QString& id : allSections)
            view.toggle(id);
        views.advance(400ms);
        EXPECT_EQ(rowCount(), 67);
        views.checkGeometry(QStringLiteral("every card open, %1 wide").arg(width));
        for (QQuickItem* body : views.findAll(QStringLiteral("featureRowBody")))
            EXPECT_GE(body->x() + body->width(), 0);
        if (width > 300) {
            auto* scroll = views.find(QStringLiteral("featuresScroll"));
            scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
            views.settle();
            views.savePng(QStringLiteral("features-all-open-end"));
        } else {
            // Narrow, the summary of a card runs to more lines and the card grows with it.
            QQuickItem* summary = nullptr;
            for (QQuickItem* item : views.findAll(QStringLiteral("featureCardSummary")))
                if (card(QStringLiteral("activity"))->isAncestorOf(item))
                    summary = item;
            ASSERT_NE(summary, nullptr);
            EXPECT_GT(summary->height(), 20) << "wrapped";
            EXPECT_GE(card(QStringLiteral("activity"))->height(),
                      summary->mapToItem(card(QStringLiteral("activity")), QPointF(0, summary->height())).y());
        }
        views.unload();
    }
}

TEST_F(FeaturesPageTest, TheOpenCardsOutliveThePageButNotTheRun)
{
    show();
    toggle(QStringLiteral("memory"));
    toggle(QStringLiteral("privacy"));
    views.unload();
    EXPECT_EQ(state.featuresExpanded(), (QStringList{QStringLiteral("memory"), QStringLiteral("privacy")}));
    show();
    EXPECT_EQ(rowCount(), 3 + 5);
    EXPECT_DOUBLE_EQ(chevronOf(QStringLiteral("memory"))->rotation(), 90);

    // A new run's state starts with every card closed.
    SettingsStore again(settings.filePath());
    AppState fresh(again);
    EXPECT_TRUE(fresh.featuresExpanded().isEmpty());
}

} // namespace
