pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The page of one meeting: back, title and timing, copy, export and the transcript toggle, then
// the banners, the export row, the processing row and the summary blocks, the transcript or the
// offer to summarise. One list scrolls it all: the items above the main block are its header,
// the transcript's segments its rows (built as they come into view), the summary its footer.
Item {
    id: root
    objectName: "meetingDetailPage"

    required property MeetingDetailModel detail
    required property MeetingsPageModel page

    Row {
        id: header
        x: 14
        width: root.width - 28
        height: 26
        spacing: 8
        KitButton {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 22
            onClicked: root.page.back()
            Symbol { anchors.centerIn: parent; symbol: "chevron.left"; pixelSize: 11; tint: Qt.rgba(1, 1, 1, 0.7) }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - 26 - tools.width - 16
            spacing: 1
            UiText {
                width: parent.width
                text: root.detail.title
                size: 12
                weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.92)
                maximumLineCount: 1
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            UiText {
                width: parent.width
                text: root.detail.subtitle
                size: 9.5
                color: Qt.rgba(1, 1, 1, 0.4)
                maximumLineCount: 1
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }
        Row {
            id: tools
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                objectName: "copyButton"
                visible: root.detail.copyAndExport
                width: 24
                height: 22
                radius: 11
                color: Qt.rgba(1, 1, 1, 0.1)
                Symbol {
                    anchors.centerIn: parent
                    symbol: root.detail.copySymbol
                    pixelSize: 10
                    tint: Qt.rgba(1, 1, 1, root.detail.copied ? 0.95 : 0.75)
                }
                KitButton { anchors.fill: parent; help: root.detail.copyHelp; onClicked: root.detail.copySummary() }
            }
            Rectangle {
                id: exportButton
                objectName: "exportButton"
                visible: root.detail.copyAndExport
                width: 24
                height: 22
                radius: 11
                color: Qt.rgba(1, 1, 1, 0.1)
                Symbol { anchors.centerIn: parent; symbol: "square.and.arrow.up"; pixelSize: 10; tint: Qt.rgba(1, 1, 1, 0.75) }
                KitButton { anchors.fill: parent; help: root.detail.exportHelp; onClicked: root.detail.openExportMenu(exportButton) }
            }
            Rectangle {
                objectName: "transcriptToggle"
                visible: root.detail.transcriptToggle
                width: toggleLabel.width + 18
                height: 22
                radius: 11
                color: Qt.rgba(1, 1, 1, 0.1)
                UiText {
                    id: toggleLabel
                    anchors.centerIn: parent
                    text: root.detail.toggleTitle
                    size: 10.5
                    weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.75)
                }
                KitButton { anchors.fill: parent; onClicked: root.detail.toggleTranscript() }
            }
        }
    }

    ListView {
        id: scroller
        objectName: "detailList"
        anchors.top: header.bottom
        anchors.topMargin: 9
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: root.detail.main === 1 ? root.detail.transcript : null
        ScrollBar.vertical: KitScrollBar { objectName: "detailScroller" }

        // The transcript card behind its segments, from its top in the header to the footer.
        Rectangle {
            objectName: "transcriptCard"
            visible: root.detail.main === 1 && scroller.headerItem !== null && scroller.footerItem !== null
            z: -1
            x: 14
            width: scroller.width - 28
            y: scroller.headerItem ? scroller.headerItem.y + (scroller.headerItem as DetailTop).cardTop : 0
            height: scroller.footerItem ? scroller.footerItem.y + 10 - y : 0
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.05)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.07)
        }

        header: DetailTop {}

        delegate: Row {
            id: segmentRow
            objectName: "segmentRow"
            required property string segmentID
            required property string timeLabel
            required property string speaker
            required property color speakerColour
            required property string text
            x: 25
            width: scroller.width - 50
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

        footer: Item {
            width: scroller.width
            height: main.height + (root.detail.main === 1 ? 10 : 0) + 14
            Column {
                id: main
                x: 14
                width: parent.width - 28
                topPadding: root.detail.hasTopItems && (root.detail.main === 2 || root.detail.main === 3) ? 12 : 0
                spacing: 12

                MeetingSectionCard {
                    objectName: "overviewCard"
                    visible: root.detail.main === 2
                    width: main.width
                    symbol: "text.quote"
                    title: root.detail.summaryTitle
                    MeetingText { width: parent.width; text: root.detail.overview; color: Qt.rgba(1, 1, 1, 0.82) }
                }
                MeetingSectionCard {
                    objectName: "decisionsCard"
                    visible: root.detail.main === 2 && root.detail.decisions.length > 0
                    width: main.width
                    symbol: "checkmark.seal"
                    title: root.detail.decisionsTitle
                    Repeater { model: root.detail.decisions; delegate: BulletRow {} }
                }
                MeetingSectionCard {
                    id: actionsCard
                    objectName: "actionsCard"
                    visible: root.detail.main === 2 && root.detail.hasActionItems
                    width: main.width
                    symbol: "checklist"
                    title: root.detail.actionsTitle
                    Repeater {
                        model: root.detail.actionItems
                        delegate: MeetingActionRow { width: actionsCard.width - 22; detail: root.detail }
                    }
                }
                MeetingSectionCard {
                    objectName: "openCard"
                    visible: root.detail.main === 2 && root.detail.openQuestions.length > 0
                    width: main.width
                    symbol: "questionmark.circle"
                    title: root.detail.openTitle
                    Repeater { model: root.detail.openQuestions; delegate: BulletRow {} }
                }

                MeetingSectionCard {
                    objectName: "noSummaryCard"
                    visible: root.detail.main === 3
                    width: main.width
                    symbol: "text.quote"
                    title: root.detail.summaryTitle
                    UiText {
                        width: parent.width
                        text: root.detail.noSummaryText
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
                        UiText { id: summarizeLabel; anchors.centerIn: parent; text: root.detail.summarizeTitle; size: 11; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.9) }
                        KitButton { anchors.fill: parent; onClicked: root.detail.summarize() }
                    }
                }
            }
        }
    }

    // A decision or an open question.
    component BulletRow: Row {
        id: bullet
        required property string modelData
        width: scroller.width - 50
        spacing: 6
        UiText { id: dot; text: "•"; size: 11.5; color: Qt.rgba(1, 1, 1, 0.35) }
        MeetingText { width: bullet.width - dot.width - 6; text: bullet.modelData; color: Qt.rgba(1, 1, 1, 0.82) }
    }

    // What stands above the main block, and the transcript card's head when it shows.
    component DetailTop: Item {
        id: top
        // Where the transcript card starts, in the header's own coordinates.
        readonly property real cardTop: cardHead.y + content.y

        width: scroller.width
        height: content.height

        Column {
            id: content
            x: 14
            width: top.width - 28
            spacing: 12
            Repeater {
                model: [
                    { shown: root.detail.meetingBanner, message: root.detail.errorMessage },
                    { shown: root.detail.exportBanner, message: root.detail.exportError }
                ]
                delegate: Rectangle {
                    id: banner
                    required property var modelData
                    objectName: "banner"
                    visible: banner.modelData.shown
                    width: content.width
                    height: bannerText.height + 20
                    radius: 12
                    color: root.detail.bannerFill
                    border.width: 1
                    border.color: root.detail.bannerBorder
                    Symbol {
                        x: 10
                        y: 10
                        symbol: "exclamationmark.triangle.fill"
                        pixelSize: 10
                        tint: root.detail.amber
                    }
                    UiText {
                        id: bannerText
                        x: 28
                        y: 10
                        width: banner.width - 38 - (retry.visible ? retry.width + 8 : 0)
                        text: banner.modelData.message
                        size: 10.5
                        color: root.detail.amber
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Rectangle {
                        id: retry
                        objectName: "retryButton"
                        visible: root.detail.retry
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        y: 10
                        width: retryLabel.width + 18
                        height: 20
                        radius: 10
                        color: root.detail.amber
                        UiText { id: retryLabel; anchors.centerIn: parent; text: root.detail.retryTitle; size: 10; weight: Font.DemiBold; color: "black" }
                        KitButton { anchors.fill: parent; onClicked: root.detail.retryMeeting() }
                    }
                }
            }

            Rectangle {
                objectName: "exportDoneRow"
                visible: root.detail.exportDoneRow
                width: content.width
                height: 36
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.07)
                Symbol {
                    x: 11
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "checkmark.circle.fill"
                    pixelSize: 10
                    tint: root.detail.green
                }
                UiText {
                    x: 29
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 40 - openFolder.width - 8
                    text: root.detail.exportDoneText
                    size: 10.5
                    color: Qt.rgba(1, 1, 1, 0.7)
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignLeft
                }
                Rectangle {
                    id: openFolder
                    anchors.right: parent.right
                    anchors.rightMargin: 11
                    anchors.verticalCenter: parent.verticalCenter
                    width: folderLabel.width + 18
                    height: 20
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.12)
                    UiText { id: folderLabel; anchors.centerIn: parent; text: root.detail.openFolderTitle; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.85) }
                    KitButton { anchors.fill: parent; onClicked: root.detail.revealExport() }
                }
            }

            Row {
                objectName: "processingRow"
                visible: root.detail.processing
                spacing: 8
                BusyIndicator { width: 16; height: 16; scale: 0.7; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                UiText { anchors.verticalCenter: parent.verticalCenter; text: root.detail.processingText; size: 11; color: Qt.rgba(1, 1, 1, 0.6) }
            }

            Item {
                id: cardHead
                visible: root.detail.main === 1
                width: content.width
                height: 10 + cardTitle.height + 7
                Row {
                    id: cardTitle
                    x: 11
                    y: 10
                    spacing: 5
                    Symbol { anchors.verticalCenter: parent.verticalCenter; symbol: "text.bubble"; pixelSize: 9.5; tint: Qt.rgba(1, 1, 1, 0.45) }
                    UiText { anchors.verticalCenter: parent.verticalCenter; text: root.detail.transcriptTitle; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.45) }
                }
            }
        }
    }
}
