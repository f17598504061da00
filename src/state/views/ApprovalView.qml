import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.State.Views

// A background task's command waiting for the user's yes or no: the task's title, the command
// in full (scrolling inside its box, selectable), and the two answers.
Item {
    id: root

    required property ApprovalCardModel card

    implicitHeight: column.implicitHeight + 22
    // Arabic mirrors the card.
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    onImplicitHeightChanged: root.card.reportContentHeight(implicitHeight)
    Component.onCompleted: root.card.reportContentHeight(implicitHeight)

    Column {
        id: column
        x: 18
        y: 8
        width: root.width - 36
        spacing: 10

        Row {
            spacing: 7
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "hand.raised.fill"
                tint: ChatLook.amber
                pixelSize: 13
            }
            UiText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.heading
                size: 13
                weight: Font.DemiBold
            }
        }
        UiText {
            objectName: "taskTitle"
            width: parent.width
            text: root.card.taskTitle
            size: 10.5
            color: Qt.rgba(1, 1, 1, 0.5)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Rectangle {
            objectName: "commandBox"
            width: parent.width
            height: Math.min(92, command.implicitHeight + 20)
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1
            border.color: Qt.rgba(ChatLook.amber.r, ChatLook.amber.g, ChatLook.amber.b, 0.25)

            Flickable {
                id: commandScroll
                objectName: "commandScroll"
                anchors.fill: parent
                anchors.margins: 10
                contentWidth: width
                contentHeight: command.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: commandScroller

                TextEdit {
                    id: command
                    objectName: "command"
                    width: commandScroll.width
                    text: root.card.command
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Qt.rgba(1, 1, 1, 0.9)
                    selectionColor: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Typography.monoFamily
                    font.pixelSize: 11
                }
            }
            // In the box's trailing padding, beside the text rather than over it; it stays
            // while the command overflows, saying that more follows.
            KitScrollBar {
                id: commandScroller
                objectName: "commandScroller"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: 3
                always: true
            }
        }
        Row {
            width: parent.width
            spacing: 10
            DecisionButton {
                objectName: "allow"
                width: (parent.width - 10) / 2
                title: Texts.string("approval.allow", Texts.language)
                symbol: "checkmark"
                tint: ChatLook.allowTint
                onClicked: root.card.allow()
            }
            DecisionButton {
                objectName: "deny"
                width: (parent.width - 10) / 2
                title: Texts.string("approval.deny", Texts.language)
                symbol: "xmark"
                tint: ChatLook.denyTint
                onClicked: root.card.deny()
            }
        }
    }
}
