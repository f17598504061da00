pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// What stands above the meeting page's main block (the banners, the export row, the processing
// row), and the transcript card's head while the transcript shows: the head of its list.
Item {
    id: top

    // The MeetingDetailList this heads or ends, through the list's content item: the list sets
    // that before the bindings run, and ListView.view only after. Named by its type, the two
    // files would need each other.
    readonly property var list: top.parent ? top.parent.parent : null
    readonly property MeetingDetailModel detail: top.list.detail

    width: top.list.width
    height: content.height

    Column {
        id: content
        x: 14
        width: top.width - 28
        spacing: 12
        MeetingBanner {
            visible: top.detail.meetingBanner
            width: content.width
            detail: top.detail
            message: top.detail.errorMessage
        }
        MeetingBanner {
            visible: top.detail.exportBanner
            width: content.width
            detail: top.detail
            message: top.detail.exportError
        }

        Rectangle {
            objectName: "exportDoneRow"
            visible: top.detail.exportDoneRow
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
                tint: top.detail.green
            }
            UiText {
                x: 29
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40 - openFolder.width - 8
                text: top.detail.exportDoneText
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
                UiText { id: folderLabel; anchors.centerIn: parent; text: top.detail.openFolderTitle; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.85) }
                KitButton { anchors.fill: parent; onClicked: top.detail.revealExport() }
            }
        }

        Row {
            objectName: "processingRow"
            visible: top.detail.processing
            spacing: 8
            MeetingSpinner { anchors.verticalCenter: parent.verticalCenter; drawnAt: 0.7; tint: top.detail.spinnerColour }
            UiText { anchors.verticalCenter: parent.verticalCenter; text: top.detail.processingText; size: 11; color: Qt.rgba(1, 1, 1, 0.6) }
        }

        Item {
            id: cardHead
            visible: top.detail.main === 1
            width: content.width
            height: top.list.cardHead
            Row {
                x: 11
                y: 10
                height: top.list.cardHead - 17
                spacing: 5
                Symbol { anchors.verticalCenter: parent.verticalCenter; symbol: "text.bubble"; pixelSize: 9.5; tint: Qt.rgba(1, 1, 1, 0.45) }
                UiText { anchors.verticalCenter: parent.verticalCenter; text: top.detail.transcriptTitle; size: 10; weight: Font.DemiBold; color: Qt.rgba(1, 1, 1, 0.45) }
            }
        }
    }
}
