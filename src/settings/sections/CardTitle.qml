import QtQuick
import Vorlex.Platform.Quick

// The first row of most settings cards: the card's symbol and title, semibold, white at 0.9.
Row {
    id: root

    property string text
    property string symbol

    spacing: 6

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.symbol
        pixelSize: 12
        tint: Qt.rgba(1, 1, 1, 0.9)
    }
    UiText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        size: 12
        weight: Font.DemiBold
        color: Qt.rgba(1, 1, 1, 0.9)
    }
}
