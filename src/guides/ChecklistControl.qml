import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// One of the panel header's two round controls; hovered while the look names its id.
KitButton {
    id: root
    objectName: "checklistControl." + root.hoverId

    required property ChecklistLook look
    required property string hoverId
    required property string symbol
    property real turn: 0
    readonly property bool lit: root.look.hoveredControl === root.hoverId

    anchors.verticalCenter: parent.verticalCenter
    width: 20
    height: 20
    onHoveringChanged: root.look.hoverControl(root.hoverId, root.hovering)

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.lit ? TourLook.white(0.12) : "transparent"
        Behavior on color { ColorAnimation { duration: 120; easing: root.look.easeOut } }
    }
    Symbol {
        anchors.centerIn: parent
        symbol: root.symbol
        rotation: root.turn
        tint: TourLook.white(root.lit ? 0.9 : 0.45)
        pixelSize: 9.5
        Behavior on rotation { NumberAnimation { duration: root.look.collapseDuration; easing: root.look.collapseSpring } }
    }
}
