import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// A file waiting to be sent: its thumbnail, its name and a remove button, on a capsule.
Rectangle {
    id: root

    objectName: "pendingChip"
    required property string attachmentID
    required property string fileName
    required property string path

    signal remove()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        AttachmentChipThumb {
            anchors.verticalCenter: parent.verticalCenter
            attachmentID: root.attachmentID
            fileName: root.fileName
            path: root.path
            side: 22
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 140)
            text: root.fileName
            size: 10.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
            elide: Text.ElideMiddle
        }
        KitButton {
            id: removeButton
            objectName: "removeAttachment"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 11
            implicitHeight: 11
            onClicked: root.remove()
            Symbol {
                anchors.centerIn: parent
                symbol: "xmark.circle.fill"
                pixelSize: 11
                opacity: ChatLook.chipRemoveOpacity(removeButton.hovering)
                Behavior on opacity { HoverFade {} }
            }
        }
    }
}
