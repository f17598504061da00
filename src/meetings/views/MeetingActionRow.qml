import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// One action item: its text and the owner and due day under it, then the bell that creates its
// reminder, or the orange bell once the meeting carries one.
Item {
    id: row
    objectName: "actionItemRow"

    required property MeetingDetailModel detail
    required property string itemID
    required property string text
    required property string owner
    required property string due
    required property bool metaShown
    required property bool metaDot
    required property bool hasReminder
    required property string bellSymbol
    required property color bellColour
    required property string bellHelp

    implicitHeight: Math.max(item.height, bell.height) + 6

    Column {
        id: item
        y: 3
        width: row.width - bell.width - 8
        spacing: 2
        MeetingText { width: parent.width; text: row.text; color: Qt.rgba(1, 1, 1, 0.85) }
        Row {
            visible: row.metaShown
            spacing: 6
            UiText { visible: row.owner.length > 0; text: row.owner; size: 9.5; color: Qt.rgba(1, 1, 1, 0.42) }
            UiText { visible: row.metaDot; text: "·"; size: 9.5; color: Qt.rgba(1, 1, 1, 0.42) }
            UiText { visible: row.due.length > 0; text: row.due; size: 9.5; color: Qt.rgba(1, 1, 1, 0.42) }
        }
    }
    KitButton {
        id: bell
        objectName: "bellButton"
        anchors.right: parent.right
        y: 3
        width: 16
        height: 16
        // The orange bell only says that a reminder is set.
        help: row.bellHelp
        onClicked: row.detail.createReminder(row.itemID)
        Symbol {
            anchors.centerIn: parent
            symbol: row.bellSymbol
            pixelSize: 10
            tint: row.bellColour
        }
    }
}
