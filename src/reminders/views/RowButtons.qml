import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// A row's buttons under the pointer: snooze (overdue rows only) and delete.
Row {
    id: root

    required property RemindersPageModel page
    required property string reminderID
    property bool offersSnooze: false
    property string deleteHelp

    spacing: 3

    RowIconButton {
        objectName: "snoozeButton"
        visible: root.offersSnooze
        symbol: "zzz"
        tint: RemindersLook.white(0.6)
        help: Texts.string("reminders.alert.snooze", Texts.language)
        onClicked: root.page.snoozeReminder(root.reminderID)
    }
    RowIconButton {
        objectName: "deleteButton"
        symbol: "trash"
        tint: RemindersLook.deleteTint
        help: root.deleteHelp
        onClicked: root.page.deleteReminder(root.reminderID)
    }
}
