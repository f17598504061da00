import QtQuick
import Vorlex.Platform.Quick

// A card's header on the settings pages: a symbol beside the title, semibold at 12.
Row {
    id: root
    objectName: "settingsSectionTitle"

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
