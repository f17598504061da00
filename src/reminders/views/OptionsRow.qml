import QtQuick
import Vorlex.Reminders

// The composer's options, once the title holds text: the date capsule and the repeat menu.
Row {
    required property RemindersPageModel page

    spacing: 6

    DateCapsule {
        field: parent.page.dateField
    }
    RepeatMenu {
        page: parent.page
    }
}
