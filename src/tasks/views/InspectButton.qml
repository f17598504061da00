import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// Opens a done task's deliverable: a green capsule with a document glyph and "Review".
KitButton {
    id: root

    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 7
    help: Texts.string("tasks.help.preview", Texts.language)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: TasksLook.inspectFill(root.hovering)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3

        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "doc.text.magnifyingglass"
            pixelSize: 10
            colour: Qt.rgba(0, 0, 0, 0.85)
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.string("tasks.review", Texts.language)
            size: 9.5
            weight: Font.DemiBold
            color: Qt.rgba(0, 0, 0, 0.85)
        }
    }
}
