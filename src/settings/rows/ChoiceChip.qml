import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// One compact option chip: the title on a rounded face, its detail (else its title) as the
// tooltip. Its look follows only the selection.
KitButton {
    id: root
    objectName: "choiceChip"

    required property var choice
    property bool selected: false

    implicitWidth: title.implicitWidth + 20
    implicitHeight: title.implicitHeight + 10
    help: SettingsRowsLook.chipHelp(root.choice.title, root.choice.detail)

    Rectangle {
        objectName: "choiceChipFace"
        anchors.fill: parent
        radius: 7
        color: SettingsRowsLook.chipFill(root.selected)
        border.width: 1
        border.color: SettingsRowsLook.chipStroke(root.selected)
    }
    UiText {
        id: title
        objectName: "choiceChipTitle"
        x: 10
        y: 5
        text: root.choice.title
        size: 11
        weight: SettingsRowsLook.titleWeight(root.selected)
        color: Qt.rgba(1, 1, 1, SettingsRowsLook.chipTitleOpacity(root.selected))
    }
}
