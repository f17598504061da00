// The island's pages in every interface language whose table is embedded: each page opened
// once and re-texted by switching the language, with nothing drawn past its parent or cut off,
// and Arabic laid out from the right.
#include "notch/NotchView.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "guides/ChecklistCenter.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "notch/IslandHost.h"
#include "records/ApprovalRequest.h"
#include "reminders/ReminderStore.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsView.h"
#include "settings/sections/AIPageSection.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/QtPrinters.h"
#include "support/RecordingSpeaker.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"
#include "tasks/TaskStore.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtQml/QQmlComponent>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] testing::Environment* const keyring = testing::AddGlobalTestEnvironment(new test::PrivateKeyring);

// The languages whose table is embedded, English first.
std::vector<AppLanguage> presentLanguages()
{
    std::vector<AppLanguage> present;
    for (AppLanguage language : AppLanguage::allCases())
        if (QFile::exists(QStringLiteral(":/strings/") + language.rawValue() + QStringLiteral(".json")))
            present.push_back(language);
    return present;
}

class IslandLanguagesTest : public testing::Test {
protected:
    IslandLanguagesTest()
    {
        NotchView::Sources sources;
        sources.checklist = &checklist;
        sources.settings = &settings;
        sources.speaker = &speaker;
        sources.tasks = &tasks;
        sources.reminders = &reminders;
        sources.meetings = &meetings;
        view = std::make_unique<NotchView>(state, 0, 32, NotchActions{}, sources);
    }
    ~IslandLanguagesTest() override
    {
        views.unload();
        Localization::shared().setLanguage(AppLanguage::english);
        MeetingStore::drain();
    }

    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = views.find(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QRectF rectIn(QQuickItem* it, QQuickItem* in) const { return it->mapRectToItem(in, QRectF(0, 0, it->width(), it->height())); }

    // Every present language over the page as it stands, the island's spring and the measured
    // cards let to settle in long frames; pictures is called in each language after the check.
    void overEveryLanguage(const QString& page, const std::function<void(AppLanguage)>& after = {})
    {
        for (AppLanguage language : presentLanguages()) {
            const QString state = page + QLatin1Char('-') + language.rawValue();
            SCOPED_TRACE(state.toStdString());
            Localization::shared().setLanguage(language);
            views.advance(600ms, 150ms);
            views.checkGeometry(state);
            if (after)
                after(language);
        }
        Localization::shared().setLanguage(AppLanguage::english);
    }

    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    ChecklistCenter checklist{state, settings};
    TaskStore tasks;
    ReminderStore reminders;
    MeetingCenter meetings;
    test::RecordingSpeaker speaker;
    std::unique_ptr<NotchView> view;
    test::ViewHarness views{&clock};
};

TEST_F(IslandLanguagesTest, EveryPageFitsInEveryLanguage)
{
    ASSERT_GE(presentLanguages().size(), 2u);
    ASSERT_NE(views.loadSource(test::islandHostQml(), {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, 600),
              nullptr);
    const auto picture = [&](const QString& name) {
        return [this, name](AppLanguage language) {
            test::saveIslandPng(views, QStringLiteral("languages-") + name + QLatin1Char('-') + language.rawValue());
        };
    };

    state.openMenu();
    overEveryLanguage(QStringLiteral("home"), picture(QStringLiteral("home")));

    state.setMenuOpen(false);
    state.openChat();
    overEveryLanguage(QStringLiteral("chat-empty"));

    state.setChatOpen(false);
    state.setApprovalRequest(ApprovalRequest{QUuid::createUuid(), QStringLiteral("Clean the downloads"),
                                             QStringLiteral("rm -rf ~/Downloads/*.tmp"), QString()});
    overEveryLanguage(QStringLiteral("approval"));

    state.setApprovalRequest(std::nullopt);
    state.openSettings();
    views.advance(900ms, 150ms);
    QQuickItem* settingsPage = item("settingsPage");
    ASSERT_NE(settingsPage, nullptr);
    auto* page = qvariant_cast<SettingsView*>(settingsPage->property("settings"));
    ASSERT_NE(page, nullptr);
    // The AI page's model tiers, key link and local card are made in C++: they follow a change
    // of language on a page already open, as the bound texts do.
    const auto aiTexts = [&](AppLanguage language) {
        picture(QStringLiteral("settings-ai"))(language);
        const QVariantList models = page->ai()->modelChoices();
        ASSERT_FALSE(models.isEmpty());
        EXPECT_EQ(item("choiceCardDetail")->property("text").toString(),
                  models.first().toMap().value(QStringLiteral("detail")).toString());
        EXPECT_EQ(item("apiKeyConsole")->property("title").toString(), page->ai()->consoleText());
        QQuickItem* local = views.findAll(QStringLiteral("providerCardTitle")).value(int(AIProvider::local));
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->property("text").toString(), Localization::shared().string(QStringLiteral("settings.ai.tier.local")));
    };
    for (SettingsCategory category : SettingsCategory::allCases()) {
        page->setCategory(category);
        const QString name = QStringLiteral("settings-") + category.rawValue();
        std::function<void(AppLanguage)> after;
        if (category == SettingsCategory::ai)
            after = aiTexts;
        else if (category == SettingsCategory::languages)
            after = picture(name);
        overEveryLanguage(name, after);
    }
}

// Mirrored for Arabic as the island mirrors it: the sidebar at the right edge with the detail
// to its left, each row's symbol and title from the right, the AI page's rows from the right
// too whatever the script of their texts; and a text that starts with a Latin name still reads
// right to left, since the name stands isolated.
TEST_F(IslandLanguagesTest, InArabicTheSettingsStartAtTheRightAndALatinNameDoesNotTurnTheLine)
{
    Localization::shared().setLanguage(AppLanguage::arabic);
    ASSERT_NE(views.loadSource(test::islandHostQml(), {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, 600),
              nullptr);
    state.openSettings();
    views.advance(900ms, 150ms);
    QQuickItem* settingsPage = item("settingsPage");
    ASSERT_NE(settingsPage, nullptr);
    const QRectF sidebar = rectIn(item("settingsSidebar"), settingsPage);
    const QRectF detail = rectIn(item("settingsDetail"), settingsPage);
    EXPECT_DOUBLE_EQ(sidebar.right(), settingsPage->width());
    EXPECT_DOUBLE_EQ(detail.left(), 0);
    EXPECT_DOUBLE_EQ(detail.right(), sidebar.left());
    QQuickItem* row = views.findAll(QStringLiteral("categoryRow")).value(int(SettingsCategory::ai));
    ASSERT_NE(row, nullptr);
    QQuickItem* title = nullptr;
    QQuickItem* symbol = nullptr;
    for (QQuickItem* child : row->childItems()) {
        if (child->objectName() == QLatin1String("categoryTitle"))
            title = child;
        else if (child->objectName() == QLatin1String("categorySymbol"))
            symbol = child;
    }
    ASSERT_TRUE(title && symbol);
    EXPECT_GT(rectIn(symbol, row).left(), rectIn(title, row).right() - 1) << "the symbol first, from the right";
    EXPECT_EQ(item("categoryTitleLabel")->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));

    auto* page = qvariant_cast<SettingsView*>(settingsPage->property("settings"));
    ASSERT_NE(page, nullptr);
    page->setCategory(SettingsCategory::ai);
    views.advance(600ms, 150ms);
    // A model's card: its mark, then its Latin name from the right.
    EXPECT_GT(rectIn(item("choiceCardRadio"), settingsPage).left(), rectIn(item("choiceCardTitle"), settingsPage).right() - 1);
    EXPECT_EQ(item("choiceCardTitleLabel")->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    // The key's field, then Save at its left; the link under them at the card's leading edge.
    EXPECT_GE(rectIn(item("saveRowField"), settingsPage).left(), rectIn(item("saveRowButton"), settingsPage).right());
    EXPECT_DOUBLE_EQ(rectIn(item("apiKeyConsole"), settingsPage).right(), rectIn(item("apiKeyField"), settingsPage).right());
    // A card's title, narrower than the card, at its leading edge too.
    EXPECT_DOUBLE_EQ(rectIn(item("settingsSectionTitle"), settingsPage).right(), rectIn(item("apiKeyField"), settingsPage).right());

    // A text item that takes its alignment from its text, as the pages' labels do: the line's
    // direction is what the layout reads from the text alone.
    QQmlComponent component(&views.engine());
    component.setData("import QtQuick\nText { width: 300 }\n", QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* text = qobject_cast<QQuickItem*>(created.get());
    ASSERT_NE(text, nullptr) << component.errorString().toStdString();
    text->setParentItem(views.root());
    const QString formatted =
        Localization::shared().format(QStringLiteral("notch.permission.granted"), {QStringLiteral("OpenAI")});
    ASSERT_TRUE(formatted.startsWith(QChar(0x2068) + QStringLiteral("OpenAI")));
    // The same words without the isolates turn left to right: what the isolates are there for.
    const QString plain = QString(formatted).remove(QChar(0x2068)).remove(QChar(0x2069));
    for (const auto& [shown, alignment] : std::vector<std::pair<QString, int>>{{formatted, Qt::AlignRight}, {plain, Qt::AlignLeft}}) {
        text->setProperty("text", shown);
        views.settle();
        EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), alignment) << shown.toStdString();
    }
}

} // namespace
