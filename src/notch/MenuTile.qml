import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A tile of the home menu: a symbol on a disc, an optional badge dot, the title below.
KitButton {
    id: root

    property string icon
    property string title
    property color tint: "white"
    property bool hasBadge: false
    property color badge: "transparent"

    implicitWidth: 60
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 5

        Rectangle {
            objectName: "tileDisc"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            radius: 17
            color: Qt.rgba(1, 1, 1, KitLook.tileDisc(root.hovering))
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

            Symbol {
                anchors.centerIn: parent
                symbol: root.icon
                tint: root.tint
                pixelSize: 14
            }
            Rectangle {
                objectName: "badge"
                visible: root.hasBadge
                width: 7
                height: 7
                radius: 3.5
                x: parent.width - width - KitLook.badgeOffset
                y: KitLook.badgeOffset
                color: root.badge
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.7)
            }
        }
        UiText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            size: 10.5
            weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, KitLook.tileTitle(root.hovering))
            elide: Text.ElideMiddle
            fontSizeMode: Text.HorizontalFit
            minimumSize: 10.5 * 0.75
        }
    }
}
