import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A page whose own view is not in this version: one line that says so.
Item {
    id: root
    objectName: "pendingPage"

    required property int page

    UiText {
        objectName: "pendingLine"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 32)
        text: IslandLook.pendingText(root.page, Texts.language)
        size: 12
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.55)
        elide: Text.ElideRight
    }
}
