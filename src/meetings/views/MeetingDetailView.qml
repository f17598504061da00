pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The page of one meeting: back, title and timing, copy, export and the transcript toggle, then
// the banners, the export row, the processing row and the summary blocks, the transcript or the
// offer to summarise, all in one list.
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
    MeetingDetailList {
        anchors.top: header.bottom
        anchors.topMargin: 9
        anchors.bottom: parent.bottom
        width: parent.width
        detail: root.detail
    }
}
