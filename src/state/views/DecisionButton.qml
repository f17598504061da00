import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// An answer of a card: symbol and title on a capsule of the tint. A title too long for the
// button shrinks down to titleFit of its size, and is cut after that.
KitButton {
    id: root

    property string title
    property string symbol
    property color tint: "white"
    property real titleSize: 12.5
    property real titleFit: 1

    implicitHeight: row.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.tint
        opacity: ChatLook.decisionFill(root.hovering)
        Behavior on opacity { HoverFade {} }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.symbol
            pixelSize: 11
        }
        UiText {
            objectName: root.objectName.length > 0 ? root.objectName + "Title" : ""
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, root.width - 16 - icon.width - 6))
            height: implicitHeight
            text: root.title
            size: root.titleSize
            minimumSize: root.titleSize * root.titleFit
            fontSizeMode: root.titleFit < 1 ? Text.HorizontalFit : Text.FixedSize
            elide: Text.ElideRight
            weight: Font.DemiBold
        }
    }
}
