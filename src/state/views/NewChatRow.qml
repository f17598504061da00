import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// The history list's first row: starts an empty conversation.
KitButton {
    id: root

    implicitHeight: row.implicitHeight + 14

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(ChatLook.accent.r, ChatLook.accent.g, ChatLook.accent.b, ChatLook.newChatFill(root.hovering))
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        opacity: ChatLook.newChatForeground(root.hovering)
        Behavior on opacity { HoverFade {} }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "newChatSymbol"
            symbol: "square.and.pencil"
            tint: ChatLook.accent
            pixelSize: 11.5
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.string("chat.new", Texts.language)
            color: ChatLook.accent
            size: 12
            weight: Font.Medium
        }
    }
}
