import QtQuick
import Vorlex.State

// The resize handles of an open page: both sides below the header, the two lower corners and
// the lower edge.
Item {
    id: root

    required property AppState state
    property real topInset: 24

    ResizeGrip {
        objectName: "gripLeft"
        state: root.state
        x: 0
        y: root.topInset
        width: 9
        height: Math.max(0, root.height - root.topInset - 18)
        widthFactor: -2
        cursorShape: Qt.SizeHorCursor
    }
    ResizeGrip {
        objectName: "gripRight"
        state: root.state
        x: root.width - width
        y: root.topInset
        width: 9
        height: Math.max(0, root.height - root.topInset - 18)
        widthFactor: 2
        cursorShape: Qt.SizeHorCursor
    }
    ResizeGrip {
        objectName: "gripBottomLeft"
        state: root.state
        x: 0
        y: root.height - height
        width: 18
        height: 18
        widthFactor: -2
        heightFactor: 1
        cursorShape: Qt.SizeBDiagCursor
    }
    ResizeGrip {
        objectName: "gripBottom"
        state: root.state
        x: 18
        y: root.height - height
        width: Math.max(0, root.width - 36)
        height: 9
        heightFactor: 1
        cursorShape: Qt.SizeVerCursor
    }
    ResizeGrip {
        objectName: "gripBottomRight"
        state: root.state
        x: root.width - width
        y: root.height - height
        width: 18
        height: 18
        widthFactor: 2
        heightFactor: 1
        cursorShape: Qt.SizeFDiagCursor
    }
}
