pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// A wrapping row of option chips over the caller's value, chosen as the cards are: another
// chip writes the value (`written`) and then runs the action (`selected`), the selected one
// does nothing, and a disabled row is dimmed and ignores presses.
SettingsFlowLayout {
    id: root
    objectName: "choiceChips"

    // [{value, title, detail}], each value once.
    property var choices: []
    property var selection
    property bool disabled: false

    signal written(var value)
    signal selected(var value)

    spacing: 4
    enabled: !root.disabled
    opacity: SettingsRowsLook.listOpacity(root.disabled)

    Repeater {
        model: root.choices
        delegate: ChoiceChip {
            required property var modelData
            choice: modelData
            selected: SettingsRowsLook.isSelected(root.selection, modelData.value)
            onClicked: {
                if (!SettingsRowsLook.selectChoice(root.selection, modelData.value))
                    return;
                root.written(modelData.value);
                root.selected(modelData.value);
            }
        }
    }
}
