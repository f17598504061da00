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

Q_IMPORT_QML_PLUGIN(Vorlex_StatePlugin)

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// A view written the way the island's views bind to the state.
constexpr char kStatusLine[] = R"(
import QtQuick
import Vorlex.State

Rectangle {
    required property AppState appState
    width: 240
    height: 40
    color: "black"
    Text {
        objectName: "status"
        anchors.centerIn: parent
        color: "white"
        text: parent.appState.title
        visible: parent.appState.visible
        font.bold: parent.appState.phase === AppState.Phase.notice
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
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kStatusLine);
    }

    QQuickView view;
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
}

} // namespace
