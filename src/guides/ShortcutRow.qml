import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// A hotkey of the done page: its keys on a chip, then what it does.
Row {
    id: root

    property string chip
    property string description
    // The widest the row may be; the description wraps within it.
    property real maximumWidth: 400

    spacing: 9

    Rectangle {
        id: chip
        objectName: "tourShortcutChip"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: Math.max(34, chipText.implicitWidth) + 14
        implicitHeight: chipText.implicitHeight + 6
        radius: 5
        color: TourLook.white(0.12)
        UiText {
            id: chipText
            anchors.centerIn: parent
            text: root.chip
            family: Typography.monoFamily
            size: 11
            weight: Font.DemiBold
        }
    }
    UiText {
        objectName: "tourShortcutText"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(Math.ceil(implicitWidth), root.maximumWidth - chip.implicitWidth - root.spacing)
        height: implicitHeight
        wrapMode: Text.Wrap
        text: root.description
        size: 12
        color: TourLook.white(0.8)
    }
}
