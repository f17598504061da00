import QtQuick
import Vorlex.Platform.Quick

// The plain button under every island control: no chrome of its own (the content is the whole
// look), a click runs `clicked`, the pointer sets `hovering`, and `help` is the tooltip.
Item {
    id: root

    property string help
    // How long the pointer rests on the button before the tooltip shows, in milliseconds.
    property int tipDelay: 600
    readonly property bool hovering: area.containsMouse
    readonly property bool pressing: area.pressed

    signal clicked()

    onHoveringChanged: root.makeTip()
    onHelpChanged: root.makeTip()

    // The tooltip, and the controls module it is made of, come with the first hover: most
    // buttons are never pointed at, and the island would otherwise load them at start.
    function makeTip(): void {
        if (root.hovering && root.help.length > 0 && tip.status === Loader.Null)
            tip.setSource(Qt.resolvedUrl("KitButtonTip.qml"), { button: root });
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    Loader {
        id: tip
        anchors.fill: parent
    }
}
