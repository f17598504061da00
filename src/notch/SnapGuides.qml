import QtQuick
import QtQuick.Shapes
import Vorlex.State

// The dashed guides of a resize: a snapped height marks the top and bottom edges, a snapped
// width the two sides, both snapped the whole outline.
Item {
    id: root

    required property AppState state
    property real cornerRadius: 11
    property real flareRadius: 0
    readonly property bool both: root.state.dockSnapWidth && root.state.dockSnapHeight
    readonly property color ink: Qt.rgba(1, 1, 1, 0.6)

    NotchShape {
        objectName: "snapOutline"
        anchors.fill: parent
        cornerRadius: root.cornerRadius
        flareRadius: root.flareRadius
        strokeColor: root.ink
        strokeWidth: 1.5
        strokeStyle: ShapePath.DashLine
        // Qt's dashes are in units of the line width: 4 on, 3 off at 1.5.
        dashPattern: [4 / 1.5, 3 / 1.5]
        capStyle: ShapePath.RoundCap
        opacity: root.both && root.state.dockResizing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    Item {
        objectName: "snapHeightTicks"
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        opacity: root.state.dockResizing && root.state.dockSnapHeight && !root.both ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

        SnapTick { width: parent.width; height: 1.5; horizontal: true; ink: root.ink }
        SnapTick { y: parent.height - height; width: parent.width; height: 1.5; horizontal: true; ink: root.ink }
    }

    Item {
        objectName: "snapWidthTicks"
        anchors.fill: parent
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        anchors.leftMargin: 3
        anchors.rightMargin: 3
        opacity: root.state.dockResizing && root.state.dockSnapWidth && !root.both ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

        SnapTick { width: 1.5; height: parent.height; horizontal: false; ink: root.ink }
        SnapTick { x: parent.width - width; width: 1.5; height: parent.height; horizontal: false; ink: root.ink }
    }
}
