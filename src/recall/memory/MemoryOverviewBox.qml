pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Recall

// The overview in a box of its own: its sections in a scroll area of fixed height, with the
// kit's overlay scroller, and under it the refresh button with a spinner while a job runs.
Rectangle {
    id: root
    objectName: "memoryOverviewBox"

    required property MemoryViewModel model

    height: scroll.height + actions.height
    radius: 8
    color: MemoryLook.boxFill
    border.width: 1
    border.color: MemoryLook.boxStroke

    Flickable {
        id: scroll
        objectName: "memoryOverviewScroll"
        width: parent.width
        height: MemoryLook.overviewHeight
        contentHeight: blocks.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar { objectName: "memoryOverviewScroller" }

        Column {
            id: blocks
            x: 9
            width: scroll.width - 18
            topPadding: 9
            bottomPadding: 9
            spacing: 10
            Repeater {
                model: root.model.sections
                delegate: Column {
                    id: block
                    required property var modelData
                    objectName: "memorySection"
                    width: blocks.width
                    spacing: 3
                    UiText {
                        objectName: "memorySectionTitle"
                        visible: text.length > 0
                        width: parent.width
                        text: block.modelData.title
                        size: 11.5
                        weight: Font.DemiBold
                        color: MemoryLook.sectionTitle
                        wrapMode: Text.Wrap
                    }
                    UiText {
                        objectName: "memorySectionBody"
                        width: parent.width
                        text: block.modelData.body
                        size: 11.5
                        color: MemoryLook.sectionBody
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    Row {
        id: actions
        x: 9
        y: scroll.height
        height: refresh.height + 8
        spacing: 8
        MemoryButton {
            id: refresh
            objectName: "memoryRefresh"
            enabled: !root.model.working
            text: Texts.string("memory.summary.refresh", Texts.language)
            onClicked: root.model.regenerateSummary()
        }
        MemorySpinner {
            objectName: "memoryRefreshSpinner"
            visible: root.model.working
            y: (refresh.height - height) / 2
        }
    }
}
