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
        width: ChatLook.bubbleWidth(root.width, files.implicitWidth, streamed.naturalWidth)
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
            // The text at its half size: drawn at twice the size, scaled down (see Typography).
            // It is laid out at the widest the bubble may be, so the bubble hugging it never lays
            // it out again; its lines keep to their own side.
            Item {
                id: bodyFrame
                visible: root.text.length > 0
                width: parent.width
                height: body.height * body.scale
                TextEdit {
                    id: body
                    objectName: "bubbleText"
                    x: ChatLook.textOffset(body.effectiveHorizontalAlignment, bodyFrame.width, width * scale)
                    width: ChatLook.textLimit(root.width) / scale
                    scale: Typography.scaling(12.5)
                    transformOrigin: Item.TopLeft
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: root.textColor
                    selectionColor: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Typography.family
                    font.pixelSize: Typography.pixelSize(12.5)
                }
            }
            StreamedText {
                id: streamed
                document: body.textDocument
                text: root.text
                font: body.font
                width: body.width
                scaling: body.scale
                streaming: root.streaming
                selecting: body.selectionStart !== body.selectionEnd
                limit: ChatLook.textLimit(root.width)
            }
        }
    }
}
