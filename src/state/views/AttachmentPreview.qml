import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// An attached file inside a bubble: its picture fitted within 190 × 130, or a row with the
// kind's symbol and the name once it is clear there is no picture; a click opens the file.
Item {
    id: root

    required property string attachmentID
    required property string fileName
    required property string path
    property color textColor: "white"

    implicitWidth: thumb.previewSize.width
    implicitHeight: thumb.previewSize.height

    AttachmentThumbnail {
        id: thumb
        objectName: "previewImage"
        anchors.fill: parent
        attachmentID: root.attachmentID
        fileName: root.fileName
        path: root.path
        side: 190
        fill: false
        maxWidth: 190
        maxHeight: 130
        cornerRadius: 10
        fileRowWidth: fileRow.implicitWidth
    }
    Row {
        id: fileRow
        objectName: "fileRow"
        anchors.centerIn: parent
        visible: thumb.showsFileRow
        spacing: 5
        opacity: 0.85
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: thumb.kindSymbol
            tint: root.textColor
            pixelSize: 10
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.fileName
            color: root.textColor
            size: 11
            weight: Font.Medium
            elide: Text.ElideMiddle
            width: Math.min(implicitWidth, 160)
        }
    }
    KitButton {
        anchors.fill: parent
        help: root.fileName
        onClicked: thumb.open()
    }
}
