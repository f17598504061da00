import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick

// The island's tooltip: light text on a dark plate with a faint ring, in place of the
// toolkit's pale one.
ToolTip {
    id: tip

    delay: 600
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4

    contentItem: UiText {
        text: tip.text
        size: 11
        color: Qt.rgba(1, 1, 1, 0.92)
    }
    background: Rectangle {
        radius: 6
        color: Qt.rgba(0.2, 0.2, 0.2, 1)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
}
