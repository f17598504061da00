import QtQuick
import Vorlex.Platform.Quick

// A block of the meeting page: its symbol and title in white 0.45, then its body, on a card of
// white 0.05 with a border of white 0.07.
Rectangle {
    id: card

    property string symbol
    property string title
    default property alias body: bodyColumn.data

    implicitHeight: column.height + 20
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.05)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.07)

    Column {
        id: column
        x: 11
        y: 10
        width: card.width - 22
        spacing: 7
        Row {
            spacing: 5
            Symbol { anchors.verticalCenter: parent.verticalCenter; symbol: card.symbol; pixelSize: 9.5; tint: Qt.rgba(1, 1, 1, 0.45) }
            UiText { anchors.verticalCenter: parent.verticalCenter; text: card.title; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.45) }
        }
        Column {
            id: bodyColumn
            width: parent.width
            spacing: 5
        }
    }
}
