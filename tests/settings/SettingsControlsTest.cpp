// The settings controls: the flow layout, the orb's hue, the field's limit and looks as tables,
// and the field, the card and the editing monitor in real views offscreen.
#include "settings/controls/EditingEndMonitor.h"
#include "settings/controls/SettingsChoice.h"
#include "settings/controls/SettingsControlsLook.h"
#include "settings/controls/SettingsFlowLayout.h"
#include "settings/controls/VoiceOption.h"
#include "support/QtPrinters.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

using Look = SettingsControlsLook;

QString png(const QString& name) { return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name; }

TEST(SettingsFlowLayoutTest, ChipsWrapWhenTheWidthRunsOut)
{
    const std::vector<QSizeF> chips(3, QSizeF(80, 20));
    // Open width: one row, the widths plus the spacings between them.
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(std::nullopt, chips, 6), QSizeF(252, 20));
    // 200 offered: two a row (166 fits, 252 would not); the width reported is the offer.
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(200, chips, 6), QSizeF(200, 46));
    EXPECT_EQ(SettingsFlowLayout::place(QRectF(0, 0, 200, 46), chips, 6),
              (std::vector<QPointF>{{0, 0}, {86, 0}, {0, 26}}));
    // Too wide for any row: alone at the start of its own.
    const std::vector<QSizeF> wide{{50, 20}, {300, 30}, {50, 10}};
    EXPECT_EQ(SettingsFlowLayout::place(QRectF(10, 5, 200, 0), wide, 6),
              (std::vector<QPointF>{{10, 5}, {10, 31}, {10, 67}}));
    // Rows are top-aligned and as tall as their tallest chip.
    const std::vector<QSizeF> mixed{{60, 30}, {60, 14}, {60, 20}, {60, 20}};
    EXPECT_EQ(SettingsFlowLayout::place(QRectF(0, 0, 140, 0), mixed, 6),
              (std::vector<QPointF>{{0, 0}, {66, 0}, {0, 36}, {66, 36}}));
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(140, mixed, 6), QSizeF(140, 56));
    // Mirrored, each row fills from the right edge of the bounds.
    EXPECT_EQ(SettingsFlowLayout::place(QRectF(10, 5, 200, 46), chips, 6, true),
              (std::vector<QPointF>{{130, 5}, {44, 5}, {130, 31}}));
    EXPECT_EQ(SettingsFlowLayout::sizeThatFits(200, {}, 6).height(), 0);
}

TEST(SettingsControlsLookTest, OrbColoursFollowTheSeedAlone)
{
    EXPECT_NEAR(Look::orbHue(QStringLiteral("abc")), 2754.0 / 3600, 1e-12);
    EXPECT_EQ(Look::orbHue(QString()), 0);
    // A scalar beyond the basic plane counts once, by its code point.
    EXPECT_NEAR(Look::orbHue(QStringLiteral("😀")), double(0x1F600 % 3600) / 3600, 1e-12);
    EXPECT_EQ(Look::orbTop(QStringLiteral("openai:marin"), false), Look::orbTop(QStringLiteral("openai:marin"), false));
    // A hue near the top of the circle wraps the second colour's past 1: 0.95 gives 0.03.
    QString seed;
    for (int c = 32; c < 0x3000 && seed.isEmpty(); ++c)
        if (qRound(Look::orbHue(QString(QChar(c))) * 3600) == 3420)
            seed = QString(QChar(c));
    ASSERT_FALSE(seed.isEmpty());
    EXPECT_NEAR(Look::orbBottom(seed, false).hsvHueF(), 0.03, 1e-3);
    EXPECT_NEAR(Look::orbBottom(seed, false).hsvSaturationF(), 0.06, 1e-2);
    EXPECT_NEAR(Look::orbTop(seed, false).hsvHueF(), 0.95, 1e-3);
    EXPECT_EQ(Look::orbTop(seed, true), QColor::fromRgbF(1, 1, 1, 0.32f));
}

TEST(SettingsControlsLookTest, TheFieldKeepsItsFirstCharactersAndDrawsFourBorders)
{
    const QString fifty = QString(50, QLatin1Char('x'));
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString skinTone = QStringLiteral("👍🏽");
    struct LimitCase {
        QString text;
        int limit;
        QString kept;
    };
    const std::vector<LimitCase> cases{
        {fifty, 40, QString(40, QLatin1Char('x'))},
        {fifty, -1, fifty},
        {skinTone + QStringLiteral("ab"), 2, skinTone + QStringLiteral("a")},
        {family + family, 1, family},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const LimitCase& row : cases)
        EXPECT_EQ(Look::limited(row.text, row.limit), row.kept) << row.text.toStdString();

    EXPECT_EQ(Look::fieldHeight(11.5), 16);
    EXPECT_EQ(Look::fieldHeight(11), 15);
    QColor tint = Look::unsavedTint();
    tint.setAlphaF(0.85f);
    EXPECT_EQ(Look::fieldBorder(true, true), tint);
    tint.setAlphaF(0.6f);
    EXPECT_EQ(Look::fieldBorder(true, false), tint);
    EXPECT_EQ(Look::fieldBorder(false, true), QColor::fromRgbF(1, 1, 1, 0.3f));
    EXPECT_EQ(Look::fieldBorder(false, false), QColor::fromRgbF(1, 1, 1, 0.11f));
}

TEST(SettingsControlsLookTest, OptionsAreIdentifiedByTheirIdOrValue)
{
    const VoiceOption a{QStringLiteral("openai:marin"), QStringLiteral("Marin"), QStringLiteral("warm")};
    const VoiceOption b{QStringLiteral("openai:marin"), QStringLiteral("Marin"), QStringLiteral("bright")};
    EXPECT_EQ(a.identity(), b.identity());
    EXPECT_NE(a, b);
    const SettingsChoice<int> seven{7, QStringLiteral("Seven days"), std::nullopt};
    EXPECT_EQ(seven.id(), 7);
}

class SettingsFieldTest : public testing::Test {
protected:
    // Two fields, a button and empty space, as a settings row has them.
    QQuickItem* loadForm(int limit = 40)
    {
        return views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Controls
Item {
    id: form
    property string value
    property int submits: 0
    property int presses: 0
    property int limit: 40
    implicitHeight: 140
    Column {
        width: 300
        spacing: 8
        SettingsTextField {
            objectName: "first"
            width: 300
            limit: form.limit
            placeholder: "Nickname"
            text: form.value
            onEdited: (text) => form.value = text
            onSubmit: form.submits += 1
        }
        SettingsTextField { objectName: "second"; width: 300; dirty: true; text: "saved" }
        Rectangle {
            objectName: "button"
            width: 80; height: 24
            MouseArea { anchors.fill: parent; onClicked: form.presses += 1 }
        }
    }
}
)"),
                                {{QStringLiteral("limit"), limit}}, 360);
    }
    QQuickItem* input(const char* field) const
    {
        QQuickItem* item = views.find(QString::fromLatin1(field));
        for (QQuickItem* child : item ? item->childItems() : QList<QQuickItem*>())
            if (child->objectName() == QLatin1String("settingsTextInput"))
                return child;
        return nullptr;
    }

    test::ViewHarness views;
};

TEST_F(SettingsFieldTest, EditsAreCutToTheLimitAtTheirEnd)
{
    QQuickItem* root = loadForm();
    QQuickItem* first = input("first");
    ASSERT_NE(first, nullptr);
    views.click(first);
    ASSERT_TRUE(first->hasActiveFocus());

    views.paste(QString(50, QLatin1Char('a')));
    EXPECT_EQ(root->property("value").toString(), QString(40, QLatin1Char('a')));
    EXPECT_EQ(first->property("text").toString(), QString(40, QLatin1Char('a')));

    // A paste into the middle of a full field loses the end, not what was pasted.
    first->setProperty("cursorPosition", 10);
    views.paste(QStringLiteral("XYZ"));
    EXPECT_EQ(root->property("value").toString(),
              QString(10, QLatin1Char('a')) + QStringLiteral("XYZ") + QString(27, QLatin1Char('a')));

    // A longer value from outside is shown whole until the next edit.
    root->setProperty("value", QString(45, QLatin1Char('b')));
    views.settle();
    EXPECT_EQ(first->property("text").toString().size(), 45);
    views.type(QStringLiteral("c"));
    EXPECT_EQ(root->property("value").toString().size(), 40);

    // Only Return submits: Tab moves on without it.
    views.key(Qt::Key_Return);
    EXPECT_EQ(root->property("submits").toInt(), 1);
    views.key(Qt::Key_Tab);
    EXPECT_EQ(root->property("submits").toInt(), 1);
}

TEST_F(SettingsFieldTest, ThePagesMonitorEndsEditingOnAPressOutsideAnyField)
{
    QQuickItem* root = loadForm();
    EditingEndMonitor monitor;
    monitor.install(&views.window());
    monitor.install(&views.window());
    QQuickItem* first = input("first");
    QQuickItem* second = input("second");

    // A button acts and ends editing.
    views.click(first);
    ASSERT_TRUE(first->hasActiveFocus());
    views.checkGeometry(QStringLiteral("editing"));
    views.savePng(png(QStringLiteral("settings-fields-editing")));
    views.click(views.find(QStringLiteral("button")));
    EXPECT_EQ(root->property("presses").toInt(), 1);
    EXPECT_FALSE(first->hasActiveFocus());

    // Empty space ends it too.
    views.click(first);
    QTest::mouseClick(&views.window(), Qt::LeftButton, {}, QPoint(340, 130));
    EXPECT_FALSE(first->hasActiveFocus());

    // Another field takes the focus as it would anyway.
    views.click(first);
    views.click(second);
    EXPECT_TRUE(second->hasActiveFocus());

    // One removal after two installs leaves nothing behind.
    monitor.remove();
    views.click(views.find(QStringLiteral("button")));
    EXPECT_TRUE(second->hasActiveFocus());
    views.savePng(png(QStringLiteral("settings-fields-dirty-editing")));
}

TEST_F(SettingsFieldTest, ASecureFieldStaysSecureAndCardsHoldTheirRows)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Controls
Rectangle {
    color: "#202020"
    implicitHeight: card.implicitHeight + 20
    SettingsCard {
        id: card
        objectName: "card"
        x: 10; y: 10; width: 320
        spacing: 8
        SettingsTextField { objectName: "key"; width: 298; secure: true; text: "sk-secret" }
        SettingsTextField { width: 298; placeholder: "Disabled"; disabled: true }
        SettingsTextField { width: 298; chrome: false; text: "Without chrome" }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    QQuickItem* key = views.find(QStringLiteral("key"));
    QQuickItem* secureInput = nullptr;
    for (QQuickItem* child : key->childItems())
        if (child->objectName() == QLatin1String("settingsTextInput"))
            secureInput = child;
    ASSERT_NE(secureInput, nullptr);
    const int password = secureInput->property("echoMode").toInt();
    EXPECT_NE(password, 0);
    key->setProperty("secure", false);
    views.settle();
    EXPECT_EQ(secureInput->property("echoMode").toInt(), password);
    EXPECT_EQ(views.find(QStringLiteral("card"))->height(), 11 + 28 + 8 + 28 + 8 + 16 + 11);
    views.expectInside(views.find(QStringLiteral("card")), QStringLiteral("card"));
    views.checkGeometry(QStringLiteral("card"));
    views.savePng(png(QStringLiteral("settings-card")));
}

// A mirrored card puts a narrow row at its right edge, and so a row made after the card too.
TEST_F(SettingsFieldTest, AMirroredCardStartsItsRowsAtTheRight)
{
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Settings.Controls
SettingsCard {
    id: card
    property int later: 0
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Item { objectName: "first"; width: 100; height: 10 }
    Repeater {
        model: card.later
        delegate: Item { objectName: "later"; width: 50; height: 10 }
    }
}
)"),
                                        {}, 320);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(views.find(QStringLiteral("first"))->x(), 298 - 100);
    root->setProperty("later", 1);
    views.settle();
    ASSERT_NE(views.find(QStringLiteral("later")), nullptr);
    EXPECT_EQ(views.find(QStringLiteral("later"))->x(), 298 - 50);
}

} // namespace
