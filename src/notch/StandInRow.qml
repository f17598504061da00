import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Notch

// A row of the island whose own view comes later: it names itself. A card's stand-in reports
// its height as the card will.
Item {
    id: root

    required property NotchView view
    required property int row
    property bool measured: false

    implicitHeight: root.measured ? 110 : 40
    onImplicitHeightChanged: if (root.measured) root.view.storeCardHeight(root.row, root.implicitHeight)
    Component.onCompleted: if (root.measured) root.view.storeCardHeight(root.row, root.implicitHeight)

    UiText {
        objectName: "standIn"
        anchors.centerIn: parent
        size: 13
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, IslandLook.darkScheme(root.row) ? 0.7 : 0.85)
        text: IslandLook.standInName(root.row)
    }
}
