pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The quick reference of the global key gestures: a label on the left, the keys to press on the
// right of each row, in one 226-wide column.
Item {
    id: root
    objectName: "shortcutsPage"

    required property ShortcutList shortcuts

    Column {
        objectName: "shortcutColumn"
        y: 14
        width: 226
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 5

        Repeater {
            model: root.shortcuts.rows
            Item {
                id: row
                required property var modelData
                required property int index
                objectName: "shortcutRow" + index
                width: 226
                height: Math.max(label.height, caps.height)

                UiText {
                    id: label
                    objectName: "shortcutLabel"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.label
                    size: 10
                    weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
                // Pushed to the trailing edge, or right after a label that leaves no room.
                Row {
                    id: caps
                    objectName: "shortcutCaps"
                    x: Math.max(label.width + 4, row.width - caps.width)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        model: row.modelData.caps
                        KeyCap {
                            required property var modelData
                            objectName: "shortcutCap"
                            symbol: modelData.symbol
                            label: modelData.label
                        }
                    }
                }
            }
        }
    }
}
