import QtQuick
import QtQuick.Controls
import Vorlex.Notch
import Vorlex.Platform.Quick

// The connections page: its content in a vertical scroll area with the island's scroller,
// and under it what the user must know about the stored server list.
Flickable {
    id: area
    objectName: "connectionsPage"

    required property HomeMenu home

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
        height: notice.visible ? notice.y + notice.implicitHeight : line.implicitHeight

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
        UiText {
            id: notice
            objectName: "connectionsNotice"
            y: line.implicitHeight + 10
            width: content.width
            visible: text.length > 0
            text: area.home.connectionsNotice
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
            wrapMode: Text.Wrap
        }
    }
}
