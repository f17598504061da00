import QtQuick
import QtQuick.Controls
import Vorlex.Notch
import Vorlex.Platform.Quick

// The connections page: its content in a vertical scroll area with the island's scroller.
Flickable {
    id: area
    objectName: "connectionsPage"

    contentWidth: width
    contentHeight: content.height + 12 + 18
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: KitScrollBar { objectName: "connectionsScroller" }

    Item {
        id: content
        objectName: "connectionsContent"
        x: 16
        y: 12
        width: area.width - 32
        height: line.implicitHeight

        UiText {
            id: line
            objectName: "pendingLine"
            width: Math.min(implicitWidth, content.width)
            text: IslandLook.pendingText(NotchView.Page.connections, Texts.language)
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.55)
            elide: Text.ElideRight
        }
    }
}
