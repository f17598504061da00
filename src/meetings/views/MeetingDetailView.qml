pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The page of one meeting: back, title and timing, copy and the transcript toggle, then the
// banners, the export row, the processing row and the summary or the offer to summarise.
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

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.topMargin: 9
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentHeight: content.height + 14
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar { objectName: "detailScroller" }

        Column {
            id: content
            x: 14
            width: scroller.width - 28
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

            Rectangle {
                objectName: "mainBlock"
                visible: root.detail.main === 2 || root.detail.main === 3
                width: content.width
                height: block.height + 20
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.07)
                Column {
                    id: block
                    x: 11
                    y: 10
                    width: parent.width - 22
                    spacing: 7
                    Row {
                        spacing: 5
                        Symbol { anchors.verticalCenter: parent.verticalCenter; symbol: "text.quote"; pixelSize: 9.5; tint: Qt.rgba(1, 1, 1, 0.45) }
                        UiText { anchors.verticalCenter: parent.verticalCenter; text: root.detail.summaryTitle; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.45) }
                    }
                    UiText {
                        width: parent.width
                        text: root.detail.main === 2 ? root.detail.overview : root.detail.noSummaryText
                        size: 11.5
                        color: Qt.rgba(1, 1, 1, root.detail.main === 2 ? 0.82 : 0.6)
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Rectangle {
                        objectName: "summarizeButton"
                        visible: root.detail.main === 3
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
}
