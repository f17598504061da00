pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The meeting page's main block below its list: the summary blocks or the offer to summarise,
// or the transcript card's bottom padding while the segments above show.
Item {
    id: page

    // The MeetingDetailList this heads or ends, through the list's content item: the list sets
    // that before the bindings run, and ListView.view only after. Named by its type, the two
    // files would need each other.
    readonly property var list: page.parent ? page.parent.parent : null
    readonly property MeetingDetailModel detail: page.list.detail

    width: page.list.width
    height: main.height + (page.detail.main === 1 ? 10 : 0) + 14
    Column {
        id: main
        x: 14
        width: parent.width - 28
        topPadding: page.detail.hasTopItems && (page.detail.main === 2 || page.detail.main === 3) ? 12 : 0
        spacing: 12

        MeetingSectionCard {
            objectName: "overviewCard"
            visible: page.detail.main === 2
            width: main.width
            symbol: "text.quote"
            title: page.detail.summaryTitle
            MeetingText { width: parent.width; text: page.detail.overview; color: Qt.rgba(1, 1, 1, 0.82) }
        }
        MeetingSectionCard {
            objectName: "decisionsCard"
            visible: page.detail.main === 2 && page.detail.decisions.length > 0
            width: main.width
            symbol: "checkmark.seal"
            title: page.detail.decisionsTitle
            Repeater { model: page.detail.decisions; delegate: MeetingBullet { width: main.width - 22 } }
        }
        MeetingSectionCard {
            id: actionsCard
            objectName: "actionsCard"
            visible: page.detail.main === 2 && page.detail.hasActionItems
            width: main.width
            symbol: "checklist"
            title: page.detail.actionsTitle
            Repeater {
                model: page.detail.actionItems
                delegate: MeetingActionRow { width: actionsCard.width - 22; detail: page.detail }
            }
        }
        MeetingSectionCard {
            objectName: "openCard"
            visible: page.detail.main === 2 && page.detail.openQuestions.length > 0
            width: main.width
            symbol: "questionmark.circle"
            title: page.detail.openTitle
            Repeater { model: page.detail.openQuestions; delegate: MeetingBullet { width: main.width - 22 } }
        }

        MeetingSectionCard {
            objectName: "noSummaryCard"
            visible: page.detail.main === 3
            width: main.width
            symbol: "text.quote"
            title: page.detail.summaryTitle
            UiText {
                width: parent.width
                text: page.detail.noSummaryText
                size: 11.5
                color: Qt.rgba(1, 1, 1, 0.6)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            Rectangle {
                objectName: "summarizeButton"
                width: summarizeLabel.width + 22
                height: 24
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.13)
                UiText { id: summarizeLabel; anchors.centerIn: parent; text: page.detail.summarizeTitle; size: 11; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.9) }
                KitButton { anchors.fill: parent; onClicked: page.detail.summarize() }
            }
        }
    }
}
