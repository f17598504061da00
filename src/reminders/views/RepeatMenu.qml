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
    onClicked: {
        menuHost.active = true;
        (menuHost.item as RepeatMenuPopup).menu.open();
    }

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

    // The menu and its items are made at the first click: most openings never use them.
    Loader {
        id: menuHost
        active: false
        // The loader keeps the source and the panel for every later making.
        Component.onCompleted: setSource("RepeatMenuPopup.qml", { page: root.page, y: root.height + 4 })
    }
}
