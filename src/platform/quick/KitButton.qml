import QtQuick
import Vorlex.Platform.Quick

// The plain button under every island control: no chrome of its own (the content is the whole
// look), a click runs `clicked`, the pointer sets `hovering`, and `help` is the tooltip.
Item {
    id: root

    property string help
    readonly property bool hovering: area.containsMouse

    signal clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    KitToolTip {
        objectName: "toolTip"
        visible: root.hovering && root.help.length > 0
        text: root.help
    }
}
