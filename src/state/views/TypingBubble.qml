import QtQuick
import Vorlex.State.Views

// Three dots pulsing left to right while the assistant works and no reply text has come yet;
// on the user's side while listening.
Item {
    id: root

    property bool trailing: false

    implicitHeight: bubble.height

    TypingIndicator {
        id: indicator
        running: root.visible
    }
    Rectangle {
        id: bubble
        objectName: "typingBubble"
        anchors.right: root.trailing ? parent.right : undefined
        anchors.left: root.trailing ? undefined : parent.left
        width: dots.implicitWidth + 26
        height: dots.implicitHeight + 20
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.12)

        Row {
            id: dots
            anchors.centerIn: parent
            spacing: 4
            Rectangle { width: 5; height: 5; radius: 2.5; color: "white"; opacity: indicator.dot0 }
            Rectangle { width: 5; height: 5; radius: 2.5; color: "white"; opacity: indicator.dot1 }
            Rectangle { width: 5; height: 5; radius: 2.5; color: "white"; opacity: indicator.dot2 }
        }
    }
}
