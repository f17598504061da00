pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The island's meetings page: the record control and its notice, then the open meeting's
// page, the list of meetings, or the empty state.
Item {
    id: root
    objectName: "meetingsPage"

    required property MeetingsPageModel page

    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true

    Column {
        id: header
        width: parent.width
        topPadding: 10
        bottomPadding: 9
        leftPadding: 12
        rightPadding: 12
        spacing: 7

        Rectangle {
            id: recordControl
            objectName: "recordControl"
            width: header.width - 24
            height: 34
            radius: 12
            color: root.page.recordFill
            border.width: 1
            border.color: root.page.recordBorder
            Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }

            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.page.recordSymbol
                    pixelSize: 12
                    tint: root.page.recordForeground
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.page.recordTitle
                    size: 12
                    weight: Font.DemiBold
                    color: root.page.recordForeground
                }
            }
            UiText {
                objectName: "recordTrailing"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: root.page.recordTrailing
                size: root.page.recordTrailingIsTime ? 12 : 9.5
                weight: root.page.recordTrailingIsTime ? Font.DemiBold : Font.Medium
                family: root.page.recordTrailingIsTime ? Typography.monoFamily : Typography.family
                color: root.page.recordTrailingColor
            }
            KitButton {
                anchors.fill: parent
                enabled: root.page.recordEnabled
                help: root.page.recordTooltip
                onClicked: root.page.toggleRecording()
            }
        }

        Row {
            id: notice
            objectName: "notice"
            visible: root.page.noticeKind !== 0
            width: header.width - 24
            spacing: root.page.noticeKind === 1 ? 6 : 5
            Symbol {
                id: noticeSymbol
                symbol: root.page.noticeSymbol
                pixelSize: root.page.noticeKind === 1 ? 9.5 : 9
                tint: root.page.noticeColour
            }
            UiText {
                width: notice.width - noticeSymbol.width - notice.spacing * 2 - (grant.visible ? grant.width : 0)
                text: root.page.noticeText
                size: 9.5
                color: root.page.noticeColour
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            Rectangle {
                id: grant
                objectName: "grantButton"
                visible: root.page.noticeKind === 1
                width: grantLabel.width + 16
                height: 19
                radius: height / 2
                color: root.page.noticeColour
                UiText {
                    id: grantLabel
                    anchors.centerIn: parent
                    text: root.page.grantTitle
                    size: 9.5
                    weight: Font.DemiBold
                    color: "black"
                }
                KitButton {
                    anchors.fill: parent
                    onClicked: root.page.grant()
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "meetingList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: root.page.showsList
        clip: true
        spacing: 5
        bottomMargin: 12
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        model: root.page.list
        ScrollBar.vertical: KitScrollBar { objectName: "meetingScroller" }

        delegate: MeetingRow {
            width: ListView.view.width
            page: root.page
        }
    }

    // Its state lives in the page's model, so it may stay made while hidden.
    MeetingDetailView {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: root.page.showsDetail
        detail: root.page.detail
        page: root.page
    }

    Column {
        objectName: "emptyState"
        visible: root.page.showsEmpty
        anchors.centerIn: emptyArea
        width: emptyArea.width - 52
        spacing: 9
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 46
            radius: 23
            color: root.page.emptyBadgeFill
            Symbol {
                anchors.centerIn: parent
                symbol: "waveform"
                pixelSize: 19
                tint: root.page.emptyBadgeTint
            }
        }
        UiText {
            width: parent.width
            text: root.page.emptyTitle
            size: 12
            weight: Font.DemiBold
            color: root.page.emptyTitleColour
            horizontalAlignment: Text.AlignHCenter
        }
        UiText {
            width: parent.width
            text: root.page.emptyBody
            size: 10
            color: root.page.emptyBodyColour
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
    Item {
        id: emptyArea
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: parent.width
    }
}
