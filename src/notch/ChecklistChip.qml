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

    // Behind the home dot: where it sits on screen, also after the island's window moved. The
    // last place stays in the checklist when the chip goes.
    ScreenRectReader {
        objectName: "homeDotReader"
        anchors.fill: parent
        onReported: rect => {
            if (root.center)
                root.center.homeDotRect = rect;
        }
    }
}
