import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// A decision or an open question of the summary.
Row {
    id: bullet

    required property string modelData

    spacing: 6
    UiText { id: dot; text: "•"; size: 11.5; color: Qt.rgba(1, 1, 1, 0.35) }
    MeetingText { width: bullet.width - dot.width - 6; text: bullet.modelData; color: Qt.rgba(1, 1, 1, 0.82) }
}
