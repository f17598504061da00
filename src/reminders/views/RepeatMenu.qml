pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The repeat chip and its menu: the five plain rules, a divider and the custom submenu of
// every-rules; the current rule carries a check mark.
KitButton {
    id: root
    objectName: "repeatChip"

    required property RemindersPageModel page
    readonly property color ink: RemindersLook.repeatChipText(root.page.repeating)

    implicitWidth: chip.implicitWidth + 16
    implicitHeight: 22
    help: Texts.string("reminders.repeatHelp", Texts.language)
    onClicked: menu.open()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: RemindersLook.repeatChipFill(root.page.repeating)
    }
    Row {
        id: chip
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "repeat"
            pixelSize: 9
            tint: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 1)
            opacity: root.ink.a
        }
        UiText {
            objectName: "repeatLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            text: root.page.repeatLabel
            size: 10.5
            weight: Font.Medium
            color: root.ink
        }
    }

    component Panel: Rectangle {
        radius: 8
        color: Qt.rgba(0.12, 0.12, 0.13, 1)
        border.width: 1
        border.color: RemindersLook.white(0.12)
    }

    Menu {
        id: menu
        objectName: "repeatMenu"
        y: root.height + 4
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
