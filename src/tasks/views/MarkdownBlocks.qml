import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// A result's Markdown: its blocks one under another, 6 apart, each selectable.
Column {
    id: root

    property string text

    spacing: 6

    Repeater {
        model: TasksLook.markdownBlocks(root.text)

        delegate: Item {
            id: block

            required property var modelData
            readonly property int kind: block.modelData.kind

            width: parent ? parent.width : 0
            implicitHeight: block.kind === TasksLook.Block.heading ? heading.implicitHeight + 2
                          : block.kind === TasksLook.Block.code ? code.implicitHeight + 12
                          : block.kind === TasksLook.Block.divider ? 5
                          : block.kind === TasksLook.Block.paragraph ? paragraph.implicitHeight
                          : item.implicitHeight
            height: implicitHeight

            RichLine {
                id: heading
                objectName: "mdHeading"
                visible: block.kind === TasksLook.Block.heading
                y: 2
                width: parent.width
                textFormat: TextEdit.RichText
                text: visible ? block.modelData.text : ""
                size: TasksLook.headingSize(block.modelData.level)
                weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.95)
            }
            RichLine {
                id: paragraph
                objectName: "mdParagraph"
                visible: block.kind === TasksLook.Block.paragraph
                width: parent.width
                textFormat: TextEdit.RichText
                text: visible ? block.modelData.text : ""
                size: 11
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Row {
                id: item
                objectName: block.kind === TasksLook.Block.bullet ? "mdBullet" : "mdNumbered"
                visible: block.kind === TasksLook.Block.bullet || block.kind === TasksLook.Block.numbered
                width: parent.width
                spacing: 6

                UiText {
                    id: marker
                    text: block.kind === TasksLook.Block.bullet ? "\u2022" : block.modelData.marker
                    size: block.kind === TasksLook.Block.bullet ? 11 : 10.5
                    family: block.kind === TasksLook.Block.bullet ? Typography.family : Typography.monoFamily
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
                RichLine {
                    width: parent.width - marker.width - parent.spacing
                    textFormat: TextEdit.RichText
                    text: item.visible ? block.modelData.text : ""
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
            }
            Rectangle {
                objectName: "mdCode"
                visible: block.kind === TasksLook.Block.code
                width: parent.width
                height: parent.height
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.07)

                RichLine {
                    id: code
                    x: 6
                    y: 6
                    width: parent.width - 12
                    text: visible ? block.modelData.text : ""
                    size: 10
                    family: Typography.monoFamily
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
            Rectangle {
                objectName: "mdDivider"
                visible: block.kind === TasksLook.Block.divider
                y: 2
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.12)
            }
        }
    }
}
