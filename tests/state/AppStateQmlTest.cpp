/*
 * Loads a small QML view on a real AppState and checks that its bindings follow the state with no
 * manual refresh. The QML text goes into a file in the temporary home, and the state reaches the
 * root item as an initial property. After that the test calls state methods and reads the bound
 * properties of items found by objectName. Time is moved by advancing the manual clock, so the
 * notice ends at an exact moment.
 */
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

// A statically linked QML plugin has to be imported by name, or the import of Vorlex.State in the
// QML text cannot be resolved.
Q_IMPORT_QML_PLUGIN(Vorlex_StatePlugin)

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// A view written the way the island's views bind to the state: the status line beside a
// field of each of its other parts (a page flag, the chat, the dragged size).
constexpr char kStatusLine[] = R"(
import QtQuick
import Vorlex.State

Rectangle {
    id: root
    required property AppState appState
    width: 240 + root.appState.dockSizeDelta.width
    height: 40
    color: "black"
    Text {
        objectName: "status"
        anchors.centerIn: parent
        color: "white"
        text: root.appState.title
        visible: root.appState.visible
        font.bold: root.appState.phase === AppState.Phase.notice
    }
    Rectangle {
        objectName: "chatPage"
        width: 10
        height: 10
        visible: root.appState.chatOpen
    }
    Text {
        objectName: "messageCount"
        anchors.right: parent.right
        color: "white"
        text: root.appState.chatMessages.length
    }
}
)";

TEST(AppStateQml, ATextBoundToTheStatusLineFollowsIt)
{
    test::ManualClock clock;
    SettingsStore settings(test::TemporaryHome::path() + QStringLiteral("/settings.json"));
    AppState state(settings);
    const QString path = test::TemporaryHome::path() + QStringLiteral("/StatusLine.qml");
    {
        // The inner scope closes the file, so the buffered text is on disk before the view reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kStatusLine);
    }

    QQuickView view;
    // Must come before setSource: appState is a required property, and the root item cannot be
    // created without it.
    view.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
    view.setSource(QUrl::fromLocalFile(path));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    QQuickItem* text = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("status"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), QString());
    EXPECT_FALSE(text->isVisible());

    state.showNotice(QStringLiteral("Copied"), QString());
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Copied"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->property("font").value<QFont>().bold());
    view.show();
    EXPECT_FALSE(view.grabWindow().isNull());

    clock.advance(2s);
    EXPECT_EQ(text->property("text").toString(), QString());
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(text->property("font").value<QFont>().bold());

    QQuickItem* page = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("chatPage"));
    QQuickItem* count = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("messageCount"));
    ASSERT_TRUE(page && count);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("0"));
    state.openChat();
    EXPECT_TRUE(page->isVisible());
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Hello")));
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("1"));
    // A width delta of 60 is far enough from zero to survive the snapping at the end of the drag,
    // so the root becomes 240 + 60 = 300 wide.
    state.beginDockResize();
    state.setDockSizeDelta(QSizeF(60, 0));
    state.endDockResize();
    EXPECT_EQ(view.rootObject()->width(), 300);
}

} // namespace
