import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// One segment of the transcript: its time, then the speaker and what was said.
Row {
    id: segmentRow
    objectName: "segmentRow"

    required property string segmentID
    required property string timeLabel
    required property string speaker
    required property color speakerColour
    required property string text

    x: 25
    width: ListView.view.width - 50
    spacing: 8
    MeetingText {
        objectName: "timeLabel"
        width: 32
        text: segmentRow.timeLabel
        size: 9.5
        family: Typography.monoFamily
        color: Qt.rgba(1, 1, 1, 0.3)
        topPadding: 1
        wrapMode: TextEdit.NoWrap
    }
    Column {
        width: segmentRow.width - 40
        spacing: 1
        MeetingText { width: parent.width; text: segmentRow.speaker; size: 9.5; weight: Font.DemiBold; color: segmentRow.speakerColour }
        MeetingText { width: parent.width; text: segmentRow.text; size: 11.5; color: Qt.rgba(1, 1, 1, 0.82) }
    }
}
