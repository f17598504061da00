import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views
import Vorlex.Meetings.Prompt

// The card that asks whether to record a detected meeting: the application, the meeting's
// title in its box, the two answers and the consent note. It reports its height, which the
// island sizes itself by.
Item {
    id: root
    objectName: "meetingPromptCard"

    required property MeetingPromptCard card

    implicitHeight: column.implicitHeight + 8 + 14
    onImplicitHeightChanged: root.card.reportContentHeight(root.implicitHeight)
    Component.onCompleted: root.card.reportContentHeight(root.implicitHeight)
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true

    Column {
        id: column
        x: 18
        y: 8
        width: root.width - 36
        spacing: 10

        Row {
            objectName: "promptHeader"
            spacing: 7
            Symbol {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                symbol: "waveform.circle.fill"
                pixelSize: 13
                tint: root.card.accent
            }
            UiText {
                objectName: "promptHeading"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - mark.width - 7)
                text: root.card.heading
                size: 13
                weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
        UiText {
            objectName: "applicationName"
            width: parent.width
            text: root.card.applicationName
            size: 10.5
            color: Qt.rgba(1, 1, 1, 0.5)
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        Rectangle {
            objectName: "titleBox"
            width: parent.width
            height: title.height + 20
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1
            border.color: root.card.titleBorder
            UiText {
                id: title
                objectName: "meetingTitle"
                x: 10
                y: 10
                width: parent.width - 20
                text: root.card.meetingTitle
                size: 11.5
                weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.9)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }
        Row {
            width: parent.width
            spacing: 10
            DecisionButton {
                objectName: "startRecording"
                width: (parent.width - 10) / 2
                title: root.card.startTitle
                symbol: "record.circle"
                tint: root.card.startTint
                onClicked: root.card.start()
            }
            DecisionButton {
                objectName: "later"
                width: (parent.width - 10) / 2
                title: root.card.laterTitle
                symbol: "xmark"
                tint: root.card.laterTint
                onClicked: root.card.later()
            }
        }
        UiText {
            objectName: "consent"
            width: parent.width
            text: root.card.consent
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.38)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
