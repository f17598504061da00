import QtQuick
import Vorlex.State
import Vorlex.Notch
import Vorlex.Platform.Quick

// The status line's second line under the header: the detail in one line, or a thin strip
// when there is none.
Item {
    id: root
    objectName: "statusDetailLine"

    required property AppState state

    implicitHeight: IslandLook.hostHeight(NotchView.Page.status, 0, root.state.detail)

    UiText {
        objectName: "statusDetail"
        visible: root.state.detail.length > 0
        x: 22
        width: root.width - 44
        // Centred in the line above the 8 of bottom padding.
        y: (root.height - 8 - implicitHeight) / 2
        horizontalAlignment: Text.AlignHCenter
        text: root.state.detail
        size: 11
        color: Qt.rgba(1, 1, 1, 0.68)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
