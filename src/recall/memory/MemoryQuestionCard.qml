import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall
import Vorlex.Settings.Controls

// The question card of the management area: the overview box (or the button that makes the
// first overview), the question capsule with its send button, the reply and a caption.
SettingsCard {
    id: root
    objectName: "memoryQuestionCard"

    required property MemoryViewModel model

    spacing: 10

    MemoryOverviewBox {
        visible: root.model.hasSummary
        width: parent.width
        model: root.model
    }
    MemoryButton {
        objectName: "memoryCreate"
        visible: root.model.showsCreate
        text: Texts.string("memory.summary.create", Texts.language)
        onClicked: root.model.regenerateSummary()
    }

    Column {
        width: parent.width
        spacing: 6

        Rectangle {
            objectName: "memoryQuestionRow"
            width: parent.width
            height: Math.max(field.height, send.height) + 14
            radius: height / 2
            color: MemoryLook.capsuleFill
            border.width: 1
            border.color: MemoryLook.capsuleStroke

            SettingsTextField {
                id: field
                objectName: "memoryAskField"
                x: 9
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 18 - send.width - 6
                text: root.model.state.memoryAskDraft
                placeholder: Texts.string("memory.ask.placeholder", Texts.language)
                fontSize: 11.5
                chrome: false
                onEdited: text => root.model.state.memoryAskDraft = text
                onSubmit: root.model.send()
            }
            KitButton {
                id: send
                objectName: "memorySend"
                anchors.right: parent.right
                anchors.rightMargin: 9
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                enabled: root.model.canSend
                onClicked: root.model.send()
                Symbol {
                    objectName: "memorySendSymbol"
                    anchors.centerIn: parent
                    symbol: "arrow.up.circle.fill"
                    pixelSize: 16
                    tint: "white"
                    opacity: MemoryLook.sendSymbol(root.model.canSend).a
                }
            }
        }
        Rectangle {
            objectName: "memoryReply"
            visible: root.model.lastReply.length > 0
            width: parent.width
            height: reply.height + 16
            radius: 7
            color: MemoryLook.replyFill
            UiText {
                id: reply
                objectName: "memoryReplyText"
                x: 8
                y: 8
                width: parent.width - 16
                text: root.model.lastReply
                size: 11.5
                color: MemoryLook.replyText
                wrapMode: Text.Wrap
            }
        }
        MemoryCaption {
            width: parent.width
            text: Texts.string("memory.ask.caption", Texts.language)
        }
    }
}
