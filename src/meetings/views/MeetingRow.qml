import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// One stored meeting in the list: its state badge, title, start, length and segment count,
// the processing spinner or the failed badge, and the trash while the pointer is over it.
Rectangle {
    id: row
    objectName: "meetingRow"

    required property MeetingsPageModel page
    required property string meetingID
    required property string title
    required property string badgeSymbol
    required property color badgeColour
    required property color badgeFill
    required property string dueLabel
    required property string duration
    required property string segments
    required property int status
    required property string statusText
    required property bool deletable
    readonly property bool hovering: open.hovering || trash.hovering
    readonly property bool trashShown: row.hovering && row.deletable

    height: card.height + 16
    radius: 11
    color: row.page.rowFill(row.hovering)
    border.width: 1
    border.color: row.page.rowBorder(row.hovering)
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

    KitButton {
        id: open
        anchors.fill: parent
        onClicked: row.page.openMeeting(row.meetingID)
    }

    Row {
        id: card
        x: 10
        y: 8
        width: row.width - 20
        spacing: 10

        Rectangle {
            objectName: "stateBadge"
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 8
            color: row.badgeFill
            Symbol {
                anchors.centerIn: parent
                symbol: row.badgeSymbol
                pixelSize: 12
                tint: row.badgeColour
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: card.width - 26 - status.width - trash.width - 30
            spacing: 2.5
            UiText {
                width: parent.width
                text: row.title
                size: 12
                weight: Font.Medium
                color: row.page.titleColour
                maximumLineCount: 1
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Row {
                spacing: 5
                UiText { text: row.dueLabel; size: 9.5; color: row.page.dueColour }
                UiText { text: "·"; size: 9.5; color: row.page.dotColour }
                UiText { text: row.duration; size: 9.5; color: row.page.detailsColour }
                UiText { visible: row.segments.length > 0; text: "·"; size: 9.5; color: row.page.dotColour }
                UiText { visible: row.segments.length > 0; text: row.segments; size: 9.5; color: row.page.detailsColour }
            }
        }
        Item {
            id: status
            anchors.verticalCenter: parent.verticalCenter
            width: row.status === 1 ? 16 : (row.status === 2 ? failed.width : 0)
            height: 17
            MeetingSpinner {
                objectName: "rowSpinner"
                anchors.centerIn: parent
                visible: row.status === 1
                tint: row.page.spinnerColour
            }
            Rectangle {
                id: failed
                visible: row.status === 2
                width: failedLabel.width + 12
                height: 17
                radius: height / 2
                color: row.page.failedFill
                UiText {
                    id: failedLabel
                    anchors.centerIn: parent
                    text: row.statusText
                    size: 9
                    weight: Font.DemiBold
                    color: row.page.failedColour
                }
            }
        }
        KitButton {
            id: trash
            objectName: "trashButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            opacity: row.trashShown ? 1 : 0
            // Hidden, it lets the click through to the row.
            enabled: row.trashShown
            help: row.page.deleteHelp
            onClicked: row.page.deleteMeeting(row.meetingID)
            Symbol {
                anchors.centerIn: parent
                symbol: "trash"
                pixelSize: 11
                tint: row.page.trashColour
            }
        }
    }
}
