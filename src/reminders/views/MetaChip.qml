import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// A chip of a row's detail line: a symbol and a word on a faint capsule.
Rectangle {
    id: root

    property string symbol
    property string text

    implicitWidth: content.implicitWidth + 10
    implicitHeight: content.implicitHeight + 4
    radius: height / 2
    color: RemindersLook.white(0.09)

    Row {
        id: content
        x: 5
        y: 2
        spacing: 2.5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.symbol
            pixelSize: 7.5
            tint: "white"
            opacity: 0.5
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            text: root.text
            size: 8.5
            weight: Font.Medium
            color: RemindersLook.white(0.5)
        }
    }
}
