import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// An answer of the approval card: symbol and title on a capsule of the tint.
KitButton {
    id: root

    property string title
    property string symbol
    property color tint: "white"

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
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.symbol
            pixelSize: 11
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            size: 12.5
            weight: Font.DemiBold
        }
    }
}
