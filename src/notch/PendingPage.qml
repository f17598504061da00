import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A page whose own view is not in this version: one line that says so.
Item {
    id: root
    objectName: "pendingPage"

    required property int page

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 10

        UiText {
            objectName: "pendingLine"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: IslandLook.pendingText(root.page, Texts.language)
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.55)
            elide: Text.ElideRight
        }
    }
}
