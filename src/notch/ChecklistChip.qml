import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick
import Vorlex.Guides

// The home dot: the getting-started progress as a dot that widens to a labelled capsule under
// the pointer, pops in and out with the checklist's dotVisible, and tells the checklist where
// it sits on screen so the checklist's flight can land on it.
KitButton {
    id: root

    required property ChecklistCenter center

    readonly property color statusColor: KitLook.checklistColor(root.center.completedCount)
    readonly property string progress: KitLook.checklistProgress(root.center.completedCount, Texts.language)

    implicitWidth: Math.max(root.hovering ? 0 : 18, row.implicitWidth + (root.hovering ? 16 : 0))
    implicitHeight: 18
    help: root.progress
    opacity: root.center.dotVisible ? 1 : 0
    scale: root.center.dotVisible ? 1 : 0.4

    Behavior on opacity { NumberAnimation { duration: 320; easing.type: Easing.OutBack } }
    Behavior on scale { NumberAnimation { duration: 320; easing.type: Easing.OutBack } }
    Behavior on implicitWidth { HoverFade {} }

    onXChanged: reportRect()
    onYChanged: reportRect()
    onWidthChanged: reportRect()
    onHeightChanged: reportRect()
    onWindowChanged: reportRect()

    function reportRect(): void { root.center.homeDotRect = ScreenRect.of(root); }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, root.hovering ? 0.2 : 0)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            symbol: "checkmark.seal.fill"
            tint: root.statusColor
            pixelSize: 9.5
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            text: root.progress
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.95)
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.hovering
            width: 8
            height: 8
            radius: 4
            color: root.statusColor
        }
    }
}
