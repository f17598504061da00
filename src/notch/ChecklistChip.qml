import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick
import Vorlex.Guides

// The home dot: the getting-started progress as a dot that widens to a labelled capsule under
// the pointer, pops in and out with the checklist's dotVisible, and tells the checklist where
// it sits on screen so the checklist's flight can land on it.
StatusChip {
    id: root

    required property ChecklistCenter center

    symbol: "checkmark.seal.fill"
    text: KitLook.checklistProgress(root.center.completedCount, Texts.language)
    statusColor: KitLook.checklistColor(root.center.completedCount)
    help: root.text
    opacity: root.center.dotVisible ? 1 : 0
    scale: root.center.dotVisible ? 1 : 0.4

    Behavior on opacity { NumberAnimation { duration: 320; easing.type: Easing.OutBack } }
    Behavior on scale { NumberAnimation { duration: 320; easing.type: Easing.OutBack } }

    onXChanged: reportRect()
    onYChanged: reportRect()
    onWidthChanged: reportRect()
    onHeightChanged: reportRect()
    onWindowChanged: reportRect()

    // Not once the chip has lost its checklist on the way out.
    function reportRect(): void {
        if (root.center)
            root.center.homeDotRect = ScreenRect.of(root);
    }
}
