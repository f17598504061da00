// The kit's standard controls: their decisions as tables, all of them drawn and pressed in one
// view offscreen, a view built over frames, and the count of styled scroll areas in the log.
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/quick/FrameIncubation.h"
#include "platform/quick/FrameStages.h"
#include "platform/quick/KitControlsLook.h"
#include "platform/quick/ScrollerStyler.h"
#include "support/ViewHarness.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlIncubationController>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

using Look = KitControlsLook;

QString png(const QString& name) { return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name; }

// Items of that name anywhere in the window, the pop-up layer above the view included.
QList<QQuickItem*> inWindow(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        found << inWindow(child, name);
    return found;
}

TEST(KitControlsLookTest, DecisionsOfTheStandardControls)
{
    // Only web and mail addresses open: nothing that starts a program or reads a local file.
    struct Address {
        const char* url;
        bool opens;
    };
    for (const Address& address : std::vector<Address>{{"https://example.org/help", true},
                                                       {"HTTP://example.org", true},
                                                       {"mailto:support@example.org", true},
                                                       {"file:///etc/passwd", false},
                                                       {"javascript:alert(1)", false},
                                                       {"vorlex://settings", false},
                                                       {"https://", false},
                                                       {"", false}}) {
        SCOPED_TRACE(address.url);
        EXPECT_EQ(Look::isOpenable(QUrl(QString::fromLatin1(address.url))), address.opens);
    }
    EXPECT_FALSE(Look::openLink(QUrl(QStringLiteral("file:///bin/sh"))));

    EXPECT_EQ((std::array{Look::progressFraction(-0.5), Look::progressFraction(0.25), Look::progressFraction(3),
                          Look::progressFraction(std::nan(""))}),
              (std::array<qreal, 4>{0, 0.25, 1, 0}));
    // The leading spoke is full, the one just behind it a step fainter, the one ahead faintest.
    EXPECT_EQ(Look::spokeOpacity(3, 3), 1);
    EXPECT_NEAR(Look::spokeOpacity(2, 3), 1 - 0.75 / 7, 1e-9);
    EXPECT_NEAR(Look::spokeOpacity(4, 3), 0.25, 1e-9);
    EXPECT_EQ(Look::spokeOpacity(0, 8), 1);

    const QVariantList options{QVariantMap{{QStringLiteral("value"), QStringLiteral("en-US")}, {QStringLiteral("title"), QStringLiteral("English")}},
                               QVariantMap{{QStringLiteral("value"), QStringLiteral("tr-TR")}, {QStringLiteral("title"), QStringLiteral("Türkçe")}}};
    EXPECT_EQ(Look::optionIndex(options, QStringLiteral("tr-TR")), 1);
    EXPECT_EQ(Look::optionTitle(options, QStringLiteral("tr-TR")), QStringLiteral("Türkçe"));
    EXPECT_EQ(Look::optionIndex(options, QStringLiteral("de-DE")), -1);
    EXPECT_EQ(Look::optionTitle(options, QStringLiteral("de-DE")), QString());

    // A tinted face takes the tint with a dark title; destructive titles are red.
    const QColor orange = QColor::fromRgbF(1, 0.72f, 0.3f);
    EXPECT_EQ(Look::buttonFill(orange, false, false).rgb(), orange.rgb());
    EXPECT_LT(Look::buttonTitle(orange, false).lightnessF(), 0.2);
    EXPECT_GT(Look::buttonTitle(QColor(), true).redF(), 0.9);
    EXPECT_LT(Look::buttonTitle(QColor(), true).greenF(), 0.5);
    EXPECT_LT(Look::buttonFill(QColor(), false, false).alphaF(), Look::buttonFill(QColor(), true, false).alphaF());
}

TEST(KitControlsViewTest, EachControlDrawsAndActs)
{
    test::ViewHarness views;
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import Vorlex.Platform.Quick
Rectangle {
    id: form
    color: "#2a2a2a"
    property string language: "en-US"
    property int presses: 0
    property bool on: false
    implicitHeight: 240
    Column {
        x: 10; y: 10; width: 340
        spacing: 10
        Row {
            spacing: 8
            KitPushButton { objectName: "regular"; title: "Export data"; onClicked: form.presses += 1 }
            KitPushButton { objectName: "small"; small: true; title: "Save"; tint: Qt.rgba(1, 0.72, 0.3, 1) }
            KitPushButton { objectName: "destructive"; title: "Delete history"; destructive: true }
            KitPushButton { objectName: "disabled"; small: true; title: "Save"; enabled: false; onClicked: form.presses += 100 }
        }
        Row {
            spacing: 12
            KitPicker {
                objectName: "picker"
                width: 140
                options: [{value: "en-US", title: "English"}, {value: "tr-TR", title: "Türkçe"}, {value: "de-DE", title: "Deutsch"}]
                value: form.language
                onChosen: (value) => form.language = value
            }
            KitSwitch { checked: form.on; onFlipped: (on) => form.on = on }
            KitBusyIndicator { objectName: "busy" }
            KitBusyIndicator { small: false }
        }
        KitProgressBar { objectName: "progress"; width: 200; value: 0.4 }
        KitLink { objectName: "link"; title: "Open the help page"; help: "Opens in the browser" }
        KitDisclosureGroup {
            objectName: "disclosure"
            width: 340
            title: "Advanced"
            Text { objectName: "advanced"; text: "Developer options"; color: "white" }
        }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(views.find(QStringLiteral("small"))->height(), 20);
    EXPECT_EQ(views.find(QStringLiteral("regular"))->height(), 24);
    EXPECT_EQ(views.find(QStringLiteral("progressFill"))->width(), 80);
    EXPECT_FALSE(views.find(QStringLiteral("advanced"))->isVisible());
    views.checkGeometry(QStringLiteral("kit controls"));
    views.savePng(png(QStringLiteral("kit-controls")));

    views.click(views.find(QStringLiteral("regular")));
    views.click(views.find(QStringLiteral("disabled")));
    EXPECT_EQ(root->property("presses").toInt(), 1);

    // A button's tooltip is made at its first hover, not with the button.
    QQuickItem* link = views.find(QStringLiteral("link"));
    EXPECT_EQ(link->findChild<QObject*>(QStringLiteral("toolTip")), nullptr);
    views.hover(link);
    EXPECT_TRUE(views.find(QStringLiteral("linkUnderline"))->isVisible());
    const QObject* tip = link->findChild<QObject*>(QStringLiteral("toolTip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Opens in the browser"));

    views.click(views.find(QStringLiteral("disclosure"))->childItems().first());
    views.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(views.find(QStringLiteral("advanced"))->isVisible());

    // The picker opens its list with the chosen option checked; another one is reported.
    views.click(views.find(QStringLiteral("picker")));
    views.advance(std::chrono::milliseconds(300));
    const QList<QQuickItem*> options = inWindow(views.window().contentItem(), QStringLiteral("pickerOption"));
    ASSERT_EQ(options.size(), 3);
    views.savePng(png(QStringLiteral("kit-controls-picker-open")));
    views.click(options[1]);
    views.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(root->property("language").toString(), QStringLiteral("tr-TR"));
    EXPECT_EQ(views.find(QStringLiteral("pickerTitle"))->property("text").toString(), QStringLiteral("Türkçe"));
    EXPECT_FALSE(views.find(QStringLiteral("picker"))->property("opened").toBool());
}

QStringList stylerLines()
{
    flushLog();
    QFile file(Paths::logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("Kaydırma stili uygulandı")))
            lines << line.section(QStringLiteral("] "), 1);
    return lines;
}

// A view built over frames: each stage comes only after a frame has drawn the one before, so
// what stage 0 makes is in the first frame alone; a stage that changes nothing on screen still
// gets its frame from the window's own loop.
TEST(FrameStagesTest, EachStageComesAfterAFrameDrewTheOneBefore)
{
    test::ViewHarness views;
    QQuickItem* root = views.loadSource(R"(
import QtQuick
import Vorlex.Platform.Quick
Column {
    property alias stages: stages
    FrameStages { id: stages; count: 0 }
    Rectangle { objectName: "first"; width: 20; height: 20 }
    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: Rectangle { objectName: "later"; width: 20; height: 20 }
    }
}
)");
    ASSERT_NE(root, nullptr);
    auto* stages = qvariant_cast<FrameStages*>(root->property("stages"));
    ASSERT_NE(stages, nullptr);
    EXPECT_TRUE(stages->complete());
    EXPECT_EQ(stages->stage(), 0);
    EXPECT_EQ(views.find(QStringLiteral("later")), nullptr);

    std::vector<int> drawn;
    QObject::connect(&views.window(), &QQuickWindow::afterFrameEnd, stages, [&] { drawn.push_back(stages->stage()); },
                     Qt::DirectConnection);
    stages->setCount(3);
    EXPECT_FALSE(stages->complete());
    for (int frame = 0; frame < 4; ++frame) {
        views.window().grabWindow();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(stages->complete());
    EXPECT_NE(views.find(QStringLiteral("later")), nullptr);

    // Stages 1 and 2 change nothing on screen: the window's update requests draw them anyway.
    stages->setCount(6);
    while (!stages->complete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(stages->stage(), 6);
}

// A view made hidden, as a page made ahead is, comes whole: there is no first frame to spare.
// One hidden while it is being built waits, and goes on once it is shown.
TEST(FrameStagesTest, AViewMadeHiddenIsWholeAndAHiddenOneWaits)
{
    test::ViewHarness views;
    QQuickItem* root = views.loadSource(R"(
import QtQuick
import Vorlex.Platform.Quick
Item {
    property bool madeHidden: false
    property alias shown: shownView
    property Item hiddenStages: hiddenView.item ? hiddenView.item.stages : null
    Item {
        id: shownView
        property alias stages: stages
        FrameStages { id: stages; count: 3 }
    }
    Loader {
        id: hiddenView
        visible: false
        active: parent.madeHidden
        sourceComponent: Item {
            property alias stages: stages
            FrameStages { id: stages; count: 3 }
        }
    }
}
)");
    ASSERT_NE(root, nullptr);
    auto* shownStages = qvariant_cast<FrameStages*>(root->property("shown").value<QQuickItem*>()->property("stages"));
    ASSERT_NE(shownStages, nullptr);
    // loadSource drew frames already; start again and hide the view after one stage.
    shownStages->setCount(6);
    views.window().grabWindow();
    QCoreApplication::sendPostedEvents();
    const int before = shownStages->stage();
    root->property("shown").value<QQuickItem*>()->setVisible(false);
    for (int frame = 0; frame < 4; ++frame) {
        views.window().grabWindow();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(shownStages->stage(), before);
    root->property("shown").value<QQuickItem*>()->setVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownStages->complete(); }));
    EXPECT_EQ(shownStages->stage(), 6);

    root->setProperty("madeHidden", true);
    auto* hiddenStages = qobject_cast<FrameStages*>(root->property("hiddenStages").value<QQuickItem*>());
    ASSERT_NE(hiddenStages, nullptr);
    EXPECT_TRUE(hiddenStages->complete());
    EXPECT_EQ(hiddenStages->stage(), 3);
}

// The window's frames drive the engine's incubation.
class FrameIncubationTest : public testing::Test {
protected:
    FrameIncubationTest() { views.engine().setIncubationController(new FrameIncubation(views.window(), incubationSliceMs)); }
    ~FrameIncubationTest() override { views.engine().setIncubationController(nullptr); }

    // A frame and the slice after it, with what it deleted; the objects still being made.
    int afterFrame()
    {
        Q_EMIT views.window().frameSwapped();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return views.engine().incubationController()->incubatingObjectCount();
    }

    test::ViewHarness views;
};

// With the window's frames driving the engine's incubation, asynchronous objects are made a
// slice after each frame but a spared one, the controller asking for the frames itself, until
// they are done.
TEST_F(FrameIncubationTest, AsynchronousObjectsAreMadeOverTheWindowsFrames)
{
    // Objects that draw nothing: only the controller asks for the frames that make them.
    QQuickItem* root = views.loadSource(R"(
import QtQuick
import QtQml.Models
Item {
    property alias made: objects.count
    Instantiator {
        id: objects
        asynchronous: true
        model: 2000
        delegate: QtObject { property string name: "object " + index }
    }
}
)");
    ASSERT_NE(root, nullptr);
    QQmlIncubationController* controller = views.engine().incubationController();
    ASSERT_GT(controller->incubatingObjectCount(), 0);
    // Slices of frames drawn while loading go first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // A frame spared for work of its own gets no slice; the one after it does.
    static_cast<FrameIncubation*>(controller)->spareNextFrame();
    const int waiting = controller->incubatingObjectCount();
    EXPECT_EQ(afterFrame(), waiting);
    EXPECT_LT(afterFrame(), waiting);
    int frames = 0;
    const auto counter = QObject::connect(&views.window(), &QQuickWindow::frameSwapped, root, [&] { ++frames; });
    // Bounded: without the controller's own frame requests nothing would draw and this would wait forever.
    ASSERT_TRUE(QTest::qWaitFor([&] { return views.engine().incubationController()->incubatingObjectCount() == 0; }));
    QObject::disconnect(counter);
    EXPECT_EQ(root->property("made").toInt(), 2000);
    EXPECT_GT(frames, 1);
}

// A batch of loads begins with a collection of the script heap in a slice of its own, and has
// another every few slices, so the collector does not start itself inside one of the batch's
// steps: garbage from before the batch goes in that slice, and nothing of the batch is made in it.
TEST_F(FrameIncubationTest, ABatchOfLoadsBeginsWithACollectionOfItsOwn)
{
    QQuickItem* root = views.loadSource(R"(
import QtQuick
import QtQml.Models
Item {
    property alias active: objects.active
    Instantiator {
        id: objects
        active: false
        asynchronous: true
        model: 20000
        delegate: QtObject { property string name: "object " + index }
    }
}
)");
    ASSERT_NE(root, nullptr);
    QQmlIncubationController* controller = views.engine().incubationController();
    ASSERT_EQ(controller->incubatingObjectCount(), 0);
    // An object only the script heap holds.
    const auto garbage = [&] {
        auto* orphan = new QObject;
        QQmlEngine::setObjectOwnership(orphan, QQmlEngine::JavaScriptOwnership);
        views.engine().newQObject(orphan);
        return QPointer<QObject>(orphan);
    };
    QPointer<QObject> held = garbage();
    root->setProperty("active", true);
    const int waiting = controller->incubatingObjectCount();
    ASSERT_GT(waiting, 0);
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(afterFrame(), waiting);
    EXPECT_TRUE(held.isNull());
    // Then another after every few slices of the batch.
    int left = waiting;
    for (int slice = 0; slice < slicesPerCollection; ++slice) {
        left = afterFrame();
        ASSERT_GT(left, 0);
    }
    EXPECT_LT(left, waiting);
    held = garbage();
    EXPECT_EQ(afterFrame(), left);
    EXPECT_TRUE(held.isNull());
}

TEST(ScrollerStylerTest, TheLogSaysWhenAWindowsCountOfStyledAreasChanges)
{
    const qsizetype before = stylerLines().size();
    test::ViewHarness views;
    QQuickItem* root = views.loadSource(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
Item {
    id: page
    property bool third: false
    implicitHeight: 200
    Flickable { width: 100; height: 100; contentHeight: 300; ScrollBar.vertical: KitScrollBar {} }
    Flickable {
        x: 120; width: 100; height: 100; contentHeight: 300
        ScrollBar.vertical: KitScrollBar {}
        Flickable { width: 50; height: 50; contentHeight: 100; ScrollBar.vertical: KitScrollBar {} }
    }
    Loader {
        active: page.third
        sourceComponent: Flickable { width: 80; height: 80; contentHeight: 300; ScrollBar.vertical: KitScrollBar {} }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    views.settle();
    // The areas of one page come in one line, nested ones included.
    EXPECT_EQ(ScrollerStyler::shared().count(&views.window()), 3);
    EXPECT_EQ(stylerLines().mid(before), QStringList{QStringLiteral("Kaydırma stili uygulandı — bulunan alan sayısı: 3")});

    root->setProperty("third", true);
    views.settle();
    EXPECT_EQ(stylerLines().mid(before).size(), 2);
    EXPECT_EQ(stylerLines().last(), QStringLiteral("Kaydırma stili uygulandı — bulunan alan sayısı: 4"));

    // An area that goes and comes back within a turn leaves the count as it was: no line.
    root->setProperty("third", false);
    root->setProperty("third", true);
    views.settle();
    EXPECT_EQ(stylerLines().mid(before).size(), 2);

    root->setProperty("third", false);
    views.settle();
    EXPECT_EQ(stylerLines().last(), QStringLiteral("Kaydırma stili uygulandı — bulunan alan sayısı: 3"));
}

} // namespace
