// The settings rows: what choosing does, their looks and the editor's cut and counter as
// tables, then cards, chips, the save row, the editor, notices, key caps and orbs in real
// views offscreen.
#include "foundation/Localization.h"
#include "settings/controls/SettingsControlsLook.h"
#include "settings/rows/SettingsRowsLook.h"
#include "support/QtPrinters.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

using Rows = SettingsRowsLook;

QString png(const QString& name) { return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name; }

TEST(SettingsRowsLookTest, OnlyAnotherChoiceWritesAndActs)
{
    struct Case {
        QVariant selection;
        QVariant value;
        bool selected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("medium"), QStringLiteral("medium"), true},
        {QStringLiteral("medium"), QStringLiteral("high"), false},
        {7, 7, true},
        {7, 30, false},
        // A value none of the choices has leaves every one unselected.
        {QStringLiteral("gone"), QStringLiteral("medium"), false},
        {QVariant(), QStringLiteral("medium"), false},
        // A custom personality is the same choice only with the same identifier.
        {QVariantMap{{QStringLiteral("custom"), QStringLiteral("a")}}, QVariantMap{{QStringLiteral("custom"), QStringLiteral("a")}}, true},
        {QVariantMap{{QStringLiteral("custom"), QStringLiteral("a")}}, QVariantMap{{QStringLiteral("custom"), QStringLiteral("b")}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(Rows::isSelected(c.selection, c.value), c.selected);
        EXPECT_EQ(Rows::selectChoice(c.selection, c.value), !c.selected);
    }
}

TEST(SettingsRowsLookTest, CardsAndChipsFollowTheSelection)
{
    const auto alpha = [](const QColor& colour) { return qRound(colour.alphaF() * 100); };
    EXPECT_EQ(Rows::radioSymbol(true), QStringLiteral("largecircle.fill.circle"));
    EXPECT_EQ(Rows::radioSymbol(false), QStringLiteral("circle"));
    // selected, unselected: card fill, card stroke, chip fill, chip stroke, in hundredths.
    EXPECT_EQ((std::array{alpha(Rows::cardFill(true)), alpha(Rows::cardStroke(true)), alpha(Rows::chipFill(true)), alpha(Rows::chipStroke(true))}),
              (std::array{11, 22, 16, 24}));
    EXPECT_EQ((std::array{alpha(Rows::cardFill(false)), alpha(Rows::cardStroke(false)), alpha(Rows::chipFill(false)), alpha(Rows::chipStroke(false))}),
              (std::array{4, 8, 5, 9}));
    EXPECT_EQ(Rows::listOpacity(true), 0.45);
    EXPECT_EQ(Rows::listOpacity(false), 1);
    EXPECT_EQ(Rows::chipHelp(QStringLiteral("7 days"), QVariant()), QStringLiteral("7 days"));
    EXPECT_EQ(Rows::chipHelp(QStringLiteral("7 days"), QStringLiteral("A week")), QStringLiteral("A week"));
    // The save button: the unsaved tint and enabled only while dirty and not disabled.
    EXPECT_EQ(Rows::saveTint(true), SettingsControlsLook::unsavedTint());
    EXPECT_FALSE(Rows::saveTint(false).isValid());
    EXPECT_EQ((std::array{Rows::saveEnabled(true, false), Rows::saveEnabled(false, false), Rows::saveEnabled(true, true)}),
              (std::array{true, false, false}));
    EXPECT_EQ(Rows::editorBorder(true).rgb(), SettingsControlsLook::unsavedTint().rgb());
    EXPECT_EQ(alpha(Rows::editorBorder(true)), 60);
    EXPECT_EQ(alpha(Rows::editorBorder(false)), 11);
}

TEST(SettingsRowsLookTest, TheEditorCutsAndCountsCharactersAsTheUserSeesThem)
{
    const QString skinTone = QStringLiteral("👍🏽");
    struct Case {
        QString text;
        int limit;
        QString counter;
    };
    const std::vector<Case> cases{
        {QString(1300, QLatin1Char('a')), 1500, QString()},
        {QString(1301, QLatin1Char('a')), 1500, QStringLiteral("1301/1500")},
        {QString(1500, QLatin1Char('a')), 1500, QStringLiteral("1500/1500")},
        {QString(400, QLatin1Char('a')), 600, QString()},
        {QString(401, QLatin1Char('a')), 600, QStringLiteral("401/600")},
        // Four code units a character: 400 of them are 1,600 units, yet 400 characters.
        {QString(skinTone).repeated(400), 600, QString()},
        {QString(skinTone).repeated(401), 600, QStringLiteral("401/600")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter.toStdString());
        EXPECT_EQ(Rows::counterText(c.text, c.limit), c.counter);
    }
    EXPECT_EQ(Rows::limitedText(QString(5000, QLatin1Char('x')), 4000), QString(4000, QLatin1Char('x')));
    EXPECT_EQ(Rows::limitedText(QString(skinTone).repeated(601), 600), QString(skinTone).repeated(600));
    EXPECT_EQ(Rows::limitedText(QStringLiteral("short"), 600), QStringLiteral("short"));

    // The numbers take the interface language's digits.
    Localization::shared().setLanguage(AppLanguage::arabic);
    EXPECT_EQ(Rows::counterText(QString(1301, QLatin1Char('a')), 1500), QStringLiteral("١٣٠١/١٥٠٠"));
    Localization::shared().setLanguage(AppLanguage::english);
}

class SettingsRowsViewTest : public testing::Test {
protected:
    QQuickItem* child(QQuickItem* item, const char* name) const
    {
        for (QQuickItem* found : views.findAll(QString::fromLatin1(name)))
            for (QQuickItem* up = found; up; up = up->parentItem())
                if (up == item)
                    return found;
        return nullptr;
    }

    test::ViewHarness views;
};

TEST_F(SettingsRowsViewTest, ChoicesWriteFirstThenActAndADisabledListIgnoresPresses)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Rows
Rectangle {
    id: form
    color: "#2a2a2a"
    property var length: "medium"
    property int retention: 7
    property string log
    implicitHeight: column.implicitHeight + 20
    Column {
        id: column
        x: 10; y: 10; width: 340
        spacing: 10
        ChoiceCards {
            objectName: "lengths"
            width: parent.width
            choices: [{value: "short", title: "Short", detail: "A sentence or two, straight to the point."},
                      {value: "medium", title: "Medium"},
                      {value: "long", title: "Detailed", detail: "Explains the steps and the reasons behind them, as long as it takes."}]
            selection: form.length
            onWritten: (value) => { form.length = value; form.log += "w:" + value + ";"; }
            onSelected: (value) => form.log += "a:" + form.length + ";"
        }
        ChoiceChips {
            objectName: "retentions"
            width: parent.width
            choices: [{value: 1, title: "1 day"}, {value: 7, title: "7 days", detail: "A week"}, {value: 30, title: "30 days"},
                      {value: 90, title: "90 days"}, {value: 365, title: "A year"}, {value: 0, title: "Forever"}]
            selection: form.retention
            onWritten: (value) => form.retention = value
            onSelected: (value) => form.log += "c:" + value + ";"
        }
        ChoiceCards {
            objectName: "models"
            width: parent.width
            disabled: true
            choices: [{value: "a", title: "Fast model"}, {value: "b", title: "Careful model"}]
            selection: "a"
            onWritten: (value) => form.log += "disabled;"
        }
        ChoiceChips {
            objectName: "efforts"
            width: parent.width
            disabled: true
            choices: [{value: "low", title: "Low"}, {value: "medium", title: "Medium"}]
            selection: "medium"
        }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    const QList<QQuickItem*> cards = views.findAll(QStringLiteral("choiceCard"));
    const QList<QQuickItem*> chips = views.findAll(QStringLiteral("choiceChip"));
    ASSERT_EQ(cards.size(), 5);
    ASSERT_EQ(chips.size(), 8);
    EXPECT_TRUE(cards[1]->property("selected").toBool());
    EXPECT_FALSE(child(cards[1], "choiceCardDetail")->isVisible());
    EXPECT_EQ(views.find(QStringLiteral("models"))->opacity(), 0.45);
    EXPECT_TRUE(cards[3]->property("selected").toBool());
    views.checkGeometry(QStringLiteral("choices"));
    views.savePng(png(QStringLiteral("settings-choices")));

    // The selected card changes nothing.
    views.click(cards[1]);
    EXPECT_EQ(root->property("log").toString(), QString());
    // A press in the blank space right of a short title picks the card; the value is written
    // before the action runs, so the action already reads it.
    const QPointF blank = cards[0]->mapToScene(QPointF(cards[0]->width() - 4, 4));
    QTest::mouseClick(&views.window(), Qt::LeftButton, {}, blank.toPoint());
    views.settle();
    EXPECT_EQ(root->property("log").toString(), QStringLiteral("w:short;a:short;"));
    EXPECT_TRUE(cards[0]->property("selected").toBool());
    EXPECT_FALSE(cards[1]->property("selected").toBool());

    // Chips wrap in the width and choose the same way; the tooltip is the detail, else the title.
    EXPECT_GT(chips[5]->y(), chips[0]->y());
    EXPECT_EQ(chips[1]->property("help").toString(), QStringLiteral("A week"));
    EXPECT_EQ(chips[0]->property("help").toString(), QStringLiteral("1 day"));
    views.click(chips[1]);
    views.click(chips[3]);
    EXPECT_EQ(root->property("retention").toInt(), 90);
    EXPECT_TRUE(chips[3]->property("selected").toBool());

    // Disabled lists take no press.
    const QString before = root->property("log").toString();
    views.click(cards[4]);
    views.click(chips[6]);
    EXPECT_EQ(root->property("log").toString(), before);
    EXPECT_TRUE(chips[7]->property("selected").toBool());
    views.savePng(png(QStringLiteral("settings-choices-picked")));
}

TEST_F(SettingsRowsViewTest, TheSaveRowSavesOnReturnAlwaysAndOnItsButtonWhileDirty)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Rows
Rectangle {
    id: form
    color: "#2a2a2a"
    property string saved: "Ada"
    property string draft: "Ada"
    property int saves: 0
    implicitHeight: 80
    Column {
        x: 10; y: 10; width: 340
        spacing: 10
        SaveTextFieldRow {
            objectName: "nickname"
            width: parent.width
            text: form.draft
            placeholder: "Nickname"
            limit: 60
            dirty: form.draft !== form.saved
            onEdited: (text) => form.draft = text
            onSave: { form.saved = form.draft; form.saves += 1; }
        }
        SaveTextFieldRow { objectName: "key"; width: parent.width; secure: true; text: "sk-ant-secret"; dirty: true }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    QQuickItem* row = views.find(QStringLiteral("nickname"));
    QQuickItem* button = child(row, "saveRowButton");
    QQuickItem* input = child(row, "settingsTextInput");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(child(views.find(QStringLiteral("key")), "settingsTextInput")->property("echoMode").toInt(), 2);

    // Return saves even with nothing changed; Tab does not.
    views.click(input);
    views.key(Qt::Key_Return);
    EXPECT_EQ(root->property("saves").toInt(), 1);
    views.key(Qt::Key_End);
    views.type(QStringLiteral("x"));
    EXPECT_EQ(root->property("draft").toString(), QStringLiteral("Adax"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->property("tint").value<QColor>(), SettingsControlsLook::unsavedTint());
    views.advance(std::chrono::milliseconds(200));
    views.checkGeometry(QStringLiteral("save row dirty"));
    views.savePng(png(QStringLiteral("settings-save-row-dirty")));

    // The button saves, then ends the editing: no field keeps the focus.
    views.click(button);
    EXPECT_EQ(root->property("saves").toInt(), 2);
    EXPECT_EQ(root->property("saved").toString(), QStringLiteral("Adax"));
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_FALSE(button->isEnabled());
    views.advance(std::chrono::milliseconds(200));
    views.savePng(png(QStringLiteral("settings-save-row-saved")));
}

TEST_F(SettingsRowsViewTest, TheEditorKeepsItsLimitAndCountsNearIt)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Rows
Rectangle {
    id: form
    color: "#2a2a2a"
    property string report
    property string traits: "Warm and direct"
    implicitHeight: column.implicitHeight + 20
    Column {
        id: column
        x: 10; y: 10; width: 340
        spacing: 10
        TextEditorField {
            objectName: "report"
            width: parent.width
            text: form.report
            placeholder: "What happened?"
            limit: 4000
            editorHeight: 96
            onEdited: (text) => form.report = text
        }
        TextEditorField {
            objectName: "traits"
            width: parent.width
            text: form.traits
            dirty: form.traits !== "Warm and direct"
            limit: 1500
            editorHeight: 62
            onEdited: (text) => form.traits = text
        }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    QQuickItem* report = views.find(QStringLiteral("report"));
    QQuickItem* input = child(report, "textEditorInput");
    QQuickItem* placeholder = child(report, "textEditorPlaceholder");
    QQuickItem* counter = child(report, "textEditorCounter");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(counter->isVisible());
    views.checkGeometry(QStringLiteral("editors"));
    views.savePng(png(QStringLiteral("settings-editors")));

    // One space hides the placeholder; emptied, it is back.
    views.click(input);
    views.type(QStringLiteral(" "));
    EXPECT_FALSE(placeholder->isVisible());
    views.key(Qt::Key_Backspace);
    EXPECT_TRUE(placeholder->isVisible());

    // 5,000 pasted keep their first 4,000; typing on has no effect.
    views.paste(QString(5000, QLatin1Char('r')));
    EXPECT_EQ(root->property("report").toString(), QString(4000, QLatin1Char('r')));
    views.type(QStringLiteral("s"));
    EXPECT_EQ(root->property("report").toString(), QString(4000, QLatin1Char('r')));
    EXPECT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->property("text").toString(), QStringLiteral("4000/4000"));

    // A change marks the border.
    QQuickItem* traits = views.find(QStringLiteral("traits"));
    views.click(child(traits, "textEditorInput"));
    views.key(Qt::Key_End);
    views.type(QStringLiteral(", curious"));
    EXPECT_EQ(root->property("traits").toString(), QStringLiteral("Warm and direct, curious"));
    EXPECT_EQ(child(traits, "textEditorFrame")->property("border").value<QObject*>()->property("color").value<QColor>(),
              Rows::editorBorder(true));
    views.checkGeometry(QStringLiteral("editors full"));
    views.savePng(png(QStringLiteral("settings-editors-full")));
}

TEST_F(SettingsRowsViewTest, NoticesKeyCapsLabelsAndOrbs)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows
Rectangle {
    color: "#2a2a2a"
    implicitHeight: column.implicitHeight + 20
    Column {
        id: column
        x: 10; y: 10; width: 340
        spacing: 10
        LabeledField {
            width: parent.width
            title: "Nickname"
            SaveTextFieldRow { objectName: "labeled"; placeholder: "What should the assistant call you?" }
        }
        NoticeRow { width: parent.width; text: "The local model is not downloaded yet. Download it below before choosing it; until then replies use the cloud." }
        ShortcutRow { objectName: "talk"; width: parent.width; key: "Ctrl+Alt+Space"; detail: "Hold to talk to the assistant; release to send what you said, or press again to cancel the request." }
        DictationShortcutRow { width: parent.width; key: "Right Ctrl"; detail: "Hold to dictate into the focused field." }
        TitleAndDetail { width: parent.width; title: "Microphone"; detail: "Needed to hear spoken requests and dictation." }
        Row {
            spacing: 12
            VoiceOrb { objectName: "orb"; width: 44; height: 44; isAutomatic: true }
            VoiceOrb { width: 44; height: 44; seed: "abc" }
            VoiceOrb { width: 44; height: 44; seed: "openai:marin" }
            VoiceOrb { width: 44; height: 44; seed: "espeak-ng:en-gb" }
            VoiceOrb { width: 30; height: 44; seed: "gemini:Kore" }
        }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    // The field under a title takes the full width offered.
    EXPECT_EQ(views.find(QStringLiteral("labeled"))->width(), 340);
    // A long key stays on one line; a long detail wraps beside it.
    QQuickItem* talk = views.find(QStringLiteral("talk"));
    QQuickItem* cap = child(talk, "keyCap");
    EXPECT_LT(cap->height(), 24);
    EXPECT_GT(child(talk, "shortcutDetail")->height(), 2 * cap->height());
    views.checkGeometry(QStringLiteral("rows"));
    views.savePng(png(QStringLiteral("settings-rows-and-orbs")));
}

} // namespace
