import QtQuick
import QtQuick.Controls
import Vorlex.Notch
import Vorlex.MCP.Views
import Vorlex.Platform.Quick

// The connections page: what the user must know about the stored server list, then the
// connections screen, in a vertical scroll area with the island's scroller. Each showing
// of the page makes its own screen, whose state goes with the page.
Flickable {
    id: area
    objectName: "connectionsPage"

    required property HomeMenu home
    required property NotchView view
    readonly property MCPView screen: area.view.makeConnectionsScreen(area)

    contentWidth: width
    contentHeight: content.height + 12 + 18
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: KitScrollBar { objectName: "connectionsScroller" }
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true

    Column {
        id: content
        objectName: "connectionsContent"
        x: 16
        y: 12
        width: area.width - 32
        spacing: 10

        UiText {
            id: notice
            objectName: "connectionsNotice"
            width: content.width
            visible: text.length > 0
            text: area.home.connectionsNotice
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
            wrapMode: Text.Wrap
        }
        // The screen is made for this page, so it is set when the loader makes its view.
        Loader {
            width: content.width
            visible: area.screen !== null
            Component.onCompleted: {
                if (area.screen)
                    setSource("qrc:/qt/qml/Vorlex/MCP/Views/MCPScreen.qml", { screen: area.screen });
            }
        }
    }
}
