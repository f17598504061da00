import QtQuick

// The plain button under every island control: no chrome of its own (the content is the whole
// look), a click runs `clicked`, the pointer sets `hovering`, and `help` is the tooltip.
Item {
    id: root

    property string help
    // How long the pointer rests on the button before the tooltip shows, in milliseconds.
    property int tipDelay: 600
    readonly property bool hovering: area.containsMouse
    readonly property bool pressing: area.pressed
    // The tooltip, once made.
    property QtObject madeTip: null

    signal clicked()

    onHoveringChanged: root.makeTip()
    onHelpChanged: root.makeTip()

    // The tooltip, and the controls module it is made of, come with the first hover: most
    // buttons are never pointed at, and a page of them would otherwise pay for a holder each.
    function makeTip(): void {
        if (root.hovering && root.help.length > 0 && !root.madeTip)
            root.madeTip = Qt.createComponent("KitButtonTip.qml").createObject(root, { button: root });
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
