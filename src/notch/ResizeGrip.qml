import QtQuick
import Vorlex.State
import Vorlex.Notch

// An invisible handle on an edge or corner of the island: dragging it resizes the island by
// the travel times its factors. Qt restores the previous cursor when the pointer leaves.
MouseArea {
    id: root

    required property AppState state
    property real widthFactor: 0
    property real heightFactor: 0

    hoverEnabled: true
    preventStealing: true
    onPositionChanged: (mouse) => {
        if (root.pressed)
            drag.move(root.mapToGlobal(mouse.x, mouse.y));
    }
    onReleased: drag.end()
    // A grip that goes away mid-drag (its page closed) still ends the resize.
    onVisibleChanged: if (!root.visible) drag.end()
    onCanceled: drag.end()

    ResizeDrag {
        id: drag
        state: root.state
        widthFactor: root.widthFactor
        heightFactor: root.heightFactor
    }
}
