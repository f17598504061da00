import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// A section's header: its symbol, title and count, all in the section's tint.
Item {
    id: root
    objectName: "sectionHeader"

    property string symbol
    property string title
    property int count
    property color tint: "white"

    implicitHeight: line.implicitHeight + 8

    Row {
        id: line
        x: 3
        y: 7
        width: parent.width - 6
        spacing: 5
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            Symbol {
                anchors.centerIn: parent
                symbol: root.symbol
                pixelSize: 9
                tint: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 1)
                opacity: root.tint.a
            }
        }
        UiText {
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, line.width - 60)
            height: implicitHeight
            text: root.title
            size: 10
            weight: Font.DemiBold
            color: root.tint
            elide: Text.ElideRight
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: count.implicitWidth + 10
            height: count.implicitHeight + 2
            radius: height / 2
            color: RemindersLook.countFill(root.tint)
            UiText {
                id: count
                objectName: "sectionCount"
                x: 5
                y: 1
                width: implicitWidth
                height: implicitHeight
                text: String(root.count)
                size: 9
                weight: Font.DemiBold
                color: root.tint
            }
        }
    }
}
