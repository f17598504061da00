import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// One message: the user's on the trailing side, the assistant's on the leading side, never
// closer than 48 to the far side; attached files above the text, the text as stored.
Item {
    id: root

    required property string text
    required property bool isUser
    required property bool streaming
    required property color textColor
    required property color bubbleColor
    required property var attachments

    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        objectName: "bubble"
        anchors.right: root.isUser ? parent.right : undefined
        anchors.left: root.isUser ? undefined : parent.left
        width: Math.min(root.width - 48, Math.max(files.implicitWidth, streamed.naturalWidth) + 22)
        height: content.implicitHeight + 14
        radius: 14
        color: root.bubbleColor

        Column {
            id: content
            x: 11
            y: 7
            width: bubble.width - 22
            spacing: 5

            Column {
                id: files
                visible: root.attachments.length > 0
                spacing: 5
                Repeater {
                    model: root.attachments
                    delegate: AttachmentPreview {
                        required property var modelData
                        attachmentID: modelData.attachmentID
                        fileName: modelData.fileName
                        path: modelData.path
                        textColor: modelData.textColor
                    }
                }
            }
            TextEdit {
                id: body
                objectName: "bubbleText"
                visible: root.text.length > 0
                width: parent.width
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: root.textColor
                selectionColor: Qt.rgba(1, 1, 1, 0.3)
                font.family: Typography.family
                font.pixelSize: Typography.pixels(12.5)
            }
            StreamedText {
                id: streamed
                document: body.textDocument
                text: root.text
                font: body.font
                width: body.width
                streaming: root.streaming
                selecting: body.selectionStart !== body.selectionEnd
                limit: Math.max(0, root.width - 48 - 22)
            }
        }
    }
}
