import QtQuick

// A card of the connections screen: a column inset 11 and 10 on a rounded rectangle.
Rectangle {
    id: root

    default property alias content: column.data
    property real spacing: 8

    implicitHeight: column.implicitHeight + 20
    radius: 13
    color: Qt.rgba(1, 1, 1, 0.05)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Column {
        id: column
        objectName: "cardContent"
        anchors.left: parent.left
        anchors.leftMargin: 11
        y: 10
        width: root.width - 22
        spacing: root.spacing
    }
}
