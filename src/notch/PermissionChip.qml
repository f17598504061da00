import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A permission's status in the home menu: a coloured dot that widens to a labelled capsule
// under the pointer, and raises the permission tip through `tips`.
KitButton {
    id: root

    property string icon
    property string label
    property bool granted: false
    required property PermissionTipHost tips

    readonly property color statusColor: KitLook.permissionColor(root.granted)

    implicitWidth: Math.max(root.hovering ? 0 : 18, row.implicitWidth + (root.hovering ? 16 : 0))
    implicitHeight: 18
    help: KitLook.permissionHelp(root.label, root.granted, Texts.language)

    onHoveringChanged: {
        if (root.hovering)
            root.tips.report(root.label, KitLook.permissionTipText(root.granted, Texts.language), root.granted,
                             root.mapToItem(null, 0, 0, root.width, root.height));
        else
            root.tips.withdraw(root.label);
    }

    Behavior on implicitWidth { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, root.hovering ? 0.2 : 0)
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            symbol: root.icon
            tint: root.statusColor
            pixelSize: 9.5
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            text: root.label
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.95)
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.hovering
            width: 8
            height: 8
            radius: 4
            color: root.statusColor
        }
    }
}
