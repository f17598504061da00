import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The one tip bubble of the permission chips, drawn by the island root over its whole area
// from what `tips` holds; it appears once measured and fades with the tip.
Item {
    id: root

    required property PermissionTipHost tips
    property real gap: 5
    property real margin: 6

    anchors.fill: parent

    Item {
        id: bubble
        objectName: "tipBubble"
        width: row.implicitWidth + 14
        height: row.implicitHeight + 8
        readonly property point centre: KitLook.tipCentre(root.tips.target, Qt.size(root.width, root.height),
                                                           Qt.size(width, height), root.gap, root.margin)
        x: centre.x - width / 2
        y: centre.y - height / 2
        opacity: root.tips.present && width > 0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }

        // The shadow is drawn behind the capsule.
        SoftShadow {
            anchors.fill: capsule
            anchors.margins: -reach
            visible: bubble.opacity > 0
            shape: SoftShadow.Shape.capsule
            color: Qt.rgba(0, 0, 0, 0.45)
            blur: 5
            yOffset: 2
        }
        Rectangle {
            id: capsule
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(0.2, 0.2, 0.2, 1)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 5
                height: 5
                radius: 2.5
                color: KitLook.permissionColor(root.tips.granted)
            }
            UiText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.tips.text
                size: 9.5
                weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.92)
            }
        }
    }
}
