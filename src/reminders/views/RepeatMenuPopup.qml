pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The repeat menu: the five plain rules, a divider and the custom submenu of every-rules; the
// current rule carries a check mark. Made at the chip's first click.
Item {
    id: root

    required property RemindersPageModel page
    property alias menu: menu

    component Panel: Rectangle {
        radius: 8
        color: Qt.rgba(0.12, 0.12, 0.13, 1)
        border.width: 1
        border.color: RemindersLook.white(0.12)
    }

    Menu {
        id: menu
        objectName: "repeatMenu"
        padding: 4
        background: Panel { implicitWidth: 208 }
        delegate: RepeatEntry {}

        Instantiator {
            model: root.page.plainRules
            delegate: RepeatEntry {
                required property var modelData
                objectName: "repeatItem"
                text: modelData.label
                current: modelData.rule === root.page.repeatRule
                onTriggered: root.page.setRepeatRule(modelData.rule)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: RemindersLook.white(0.1)
            }
        }
        Menu {
            id: custom
            objectName: "customRepeatMenu"
            title: Texts.string("reminders.repeat.custom", Texts.language)
            padding: 4
            background: Panel { implicitWidth: 208 }
            Instantiator {
                model: root.page.customRules
                delegate: RepeatEntry {
                    required property var modelData
                    objectName: "repeatItem"
                    text: modelData.label
                    current: modelData.rule === root.page.repeatRule
                    onTriggered: root.page.setRepeatRule(modelData.rule)
                }
                onObjectAdded: (index, object) => custom.insertItem(index, object)
                onObjectRemoved: (index, object) => custom.removeItem(object)
            }
        }
    }
}
