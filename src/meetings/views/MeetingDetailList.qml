import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The scrolling part of the meeting page: the items above the main block are its header, the
// transcript's segments its rows (built as they come into view), the summary blocks its footer.
// Qt 6.4 builds no header or footer from a file of bound components, so this one is not: its
// header, rows and footer read the page through ListView.view.
ListView {
    id: scroller
    objectName: "detailList"

    required property MeetingDetailModel detail
    // The transcript card's top padding, head and spacing: the header's last 31.
    readonly property real cardHead: 31
    property bool atStart: true

    clip: true
    spacing: 6
    boundsBehavior: Flickable.StopAtBounds
    model: scroller.detail.main === 1 ? scroller.detail.transcript : null
    ScrollBar.vertical: KitScrollBar { objectName: "detailScroller" }
    // Held at its start while it is there, as the head above the rows grows or shrinks (its
    // column lays out a frame later); the transcript shown or hidden starts from the top.
    onContentYChanged: scroller.atStart = scroller.contentY <= scroller.originY
    onOriginYChanged: {
        if (scroller.atStart)
            scroller.contentY = scroller.originY
    }
    Connections {
        target: scroller.detail
        function onTurned() {
            scroller.contentY = scroller.originY
            scroller.atStart = true
        }
    }

    // The transcript card behind its segments, from its top in the header to the footer.
    Rectangle {
        objectName: "transcriptCard"
        visible: scroller.detail.main === 1 && scroller.headerItem !== null && scroller.footerItem !== null
        z: -1
        x: 14
        width: scroller.width - 28
        y: scroller.headerItem ? scroller.headerItem.y + scroller.headerItem.height - scroller.cardHead : 0
        height: scroller.footerItem ? scroller.footerItem.y + 10 - y : 0
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.07)
    }

    header: MeetingDetailTop {}
    delegate: MeetingSegmentRow {}
    footer: MeetingDetailMain {}
}
