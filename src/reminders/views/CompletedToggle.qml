import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The completed section's header as a button: a click opens or closes the section.
KitButton {
    id: root
    objectName: "completedToggle"

    required property RemindersPageModel page
    property alias title: header.title
    property alias count: header.count
    property alias tint: header.tint

    implicitHeight: header.implicitHeight
    onClicked: root.page.toggleCompleted()

    SectionHeader {
        id: header
        objectName: "toggleHeader"
        width: parent.width
        symbol: root.page.completedSymbol
    }
}
