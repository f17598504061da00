import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// The small square picture of a pending file, or its kind's symbol.
Item {
    id: root

    required property string attachmentID
    required property string fileName
    required property string path
    property real side: 22

    implicitWidth: root.side
    implicitHeight: root.side

    AttachmentThumbnail {
        id: thumb
        anchors.fill: parent
        attachmentID: root.attachmentID
        fileName: root.fileName
        path: root.path
        side: root.side
        fill: true
        cornerRadius: 5
    }
    Symbol {
        anchors.centerIn: parent
        visible: !thumb.hasImage
        symbol: thumb.kindSymbol
        pixelSize: 10
        opacity: 0.7
    }
}
