pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Settings.Rows

// A vertical list of option cards over the caller's value. A press on another card writes
// the caller's value (`written`), then runs the list's action (`selected`); a press on the
// selected card does neither. A disabled list is dimmed and ignores presses.
Column {
    id: root
    objectName: "choiceCards"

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
        delegate: ChoiceCard {
            required property var modelData
            width: root.width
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
