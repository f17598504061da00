import QtQuick
import Vorlex.Platform.Quick
import Vorlex.MCP.Views

// The connections screen's capsule button: symbol and title, 22 high, its colours following
// the tint, the prominent variant, the disabled state and the pointer.
KitButton {
    id: root

    property string title
    property string symbol
    property color tint: "white"
    property bool prominent: false
    property bool disabled: false
    // A disabled pill takes no pointer: it keeps its disabled look and runs nothing.
    readonly property bool lit: root.hovering && !root.disabled
    readonly property color labelColour: MCPLook.pillLabel(root.tint, root.prominent, root.disabled, root.lit)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 22
    enabled: !root.disabled

    Rectangle {
        objectName: "pillCapsule"
        anchors.fill: parent
        radius: height / 2
        color: MCPLook.pillFill(root.tint, root.prominent, root.disabled, root.lit)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol.length > 0
            symbol: root.symbol
            pixelSize: 9
            tint: Qt.rgba(root.labelColour.r, root.labelColour.g, root.labelColour.b, 1)
            opacity: root.labelColour.a
            Behavior on opacity { HoverFade {} }
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            size: 10.5
            weight: Font.DemiBold
            color: root.labelColour
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
    }
}
