import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// A stored conversation: its title and detail line; a click opens it, and a delete button
// shows while the pointer is over the row.
KitButton {
    id: root

    required property string sessionID
    required property string title
    required property string detail

    // Hovering the delete button still counts as hovering the row.
    readonly property bool rowHovered: root.hovering || trashButton.hovering

    signal deleteRequested()

    implicitHeight: texts.implicitHeight + 12

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(1, 1, 1, ChatLook.sessionFill(root.rowHovered))
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.right: trashButton.visible ? trashButton.left : parent.right
        anchors.rightMargin: trashButton.visible ? 8 : 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        UiText {
            width: parent.width
            text: root.title
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.92)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        UiText {
            objectName: "sessionDetail"
            width: parent.width
            text: root.detail
            size: 10
            color: Qt.rgba(1, 1, 1, 0.45)
            elide: Text.ElideRight
        }
    }
    KitButton {
        id: trashButton
        objectName: "deleteSession"
        anchors.right: parent.right
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 14
        implicitHeight: 14
        visible: root.rowHovered
        help: Texts.string("chat.history.delete", Texts.language)
        onClicked: root.deleteRequested()
        Symbol {
            anchors.centerIn: parent
            symbol: "trash"
            tint: ChatLook.trash
            opacity: ChatLook.trash.a
            pixelSize: 11
        }
    }
}
