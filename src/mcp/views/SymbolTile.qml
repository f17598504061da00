import QtQuick
import Vorlex.Platform.Quick

// A symbol centred on a 26 by 26 rounded tile.
Rectangle {
    property string symbol

    width: 26
    height: 26
    radius: 8
    color: Qt.rgba(1, 1, 1, 0.08)

    Symbol {
        anchors.centerIn: parent
        symbol: parent.symbol
        pixelSize: 12
        tint: "white"
        opacity: 0.6
    }
}
