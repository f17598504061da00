import QtQuick
import Vorlex.Platform.Quick

// A card's title: symbol, title and, when asked, a count in a capsule.
Row {
    id: root

    property string symbol
    property string title
    property int count: 0
    property bool showsCount: false
    readonly property color colour: Qt.rgba(1, 1, 1, 0.6)

    spacing: 5

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.symbol
        pixelSize: 9
        tint: "white"
        opacity: 0.6
    }
    UiText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        size: 10.5
        weight: Font.DemiBold
        color: root.colour
    }
    Rectangle {
        objectName: "countBadge"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.showsCount
        width: count.implicitWidth + 10
        height: count.implicitHeight + 2
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.1)
        UiText {
            id: count
            anchors.centerIn: parent
            text: String(root.count)
            size: 9
            weight: Font.DemiBold
            color: root.colour
        }
    }
}
