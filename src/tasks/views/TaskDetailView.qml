import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// One task's page: back and the status's actions above; the whole title with its status and
// date, the command that waits for an answer, the log with its times and the result below.
Item {
    id: root

    required property TaskDetailModel detail

    Item {
        id: header
        objectName: "detailHeader"
        width: parent.width
        height: 10 + Math.max(back.height, actions.height) + 8

        KitButton {
            id: back
            objectName: "detailBack"
            anchors.left: parent.left
            anchors.leftMargin: 14
            y: 10
            width: backRow.implicitWidth + 16
            height: backRow.implicitHeight + 8
            help: Texts.string("tasks.help.back", Texts.language)
            onClicked: root.detail.back()

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.1)
            }
            Row {
                id: backRow
                anchors.centerIn: parent
                spacing: 3
                Glyph {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.left"
                    pixelSize: 10
                    colour: Qt.rgba(1, 1, 1, 0.72)
                    mirror: LayoutMirroring.enabled
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.string("notch.title.tasks", Texts.language)
                    size: 11
                    weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.72)
                }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: back.verticalCenter
            spacing: 8

            RowButton {
                objectName: "detailStop"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.detail.showsStop
                symbol: "stop.circle.fill"
                tint: TasksLook.stopColor
                help: Texts.string("tasks.help.stop", Texts.language)
                onClicked: root.detail.stop()
            }
            InspectButton {
                objectName: "detailInspect"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.detail.showsInspect
                onClicked: root.detail.inspect()
            }
            RowButton {
                objectName: "detailFolder"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.detail.showsFolder
                symbol: "folder"
                tint: Qt.rgba(1, 1, 1, 0.7)
                help: Texts.string("tasks.help.folder", Texts.language)
                onClicked: root.detail.revealFolder()
            }
            RowButton {
                objectName: "detailDelete"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.detail.showsFolder
                symbol: "trash"
                tint: TasksLook.deleteColor
                help: Texts.string("tasks.help.delete", Texts.language)
                onClicked: root.detail.remove()
            }
        }
    }

    Flickable {
        id: body
        objectName: "detailBody"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar { objectName: "detailScroller" }

        Column {
            id: column
            x: 16
            width: body.width - 32
            bottomPadding: 12
            spacing: 12

            Column {
                width: parent.width
                spacing: 6

                RichLine {
                    objectName: "detailTitle"
                    width: parent.width
                    text: root.detail.title
                    size: 13
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.95)
                    horizontalAlignment: TextEdit.AlignLeft
                }
                Row {
                    spacing: 8
                    Rectangle {
                        objectName: "statusPill"
                        anchors.verticalCenter: parent.verticalCenter
                        width: pill.implicitWidth + 16
                        height: pill.implicitHeight + 7
                        radius: height / 2
                        color: TasksLook.statusTint(root.detail.status, 0.14)
                        Row {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 5
                            TaskStatusIcon {
                                objectName: "detailStatusIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14
                                height: 14
                                status: root.detail.status
                            }
                            UiText {
                                objectName: "statusLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.detail.statusLabel
                                size: 10.5
                                weight: Font.Medium
                                color: TasksLook.statusTint(root.detail.status)
                            }
                        }
                    }
                    UiText {
                        objectName: "detailCreated"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.detail.createdText
                        size: 10
                        color: Qt.rgba(1, 1, 1, 0.45)
                    }
                }
            }

            Rectangle {
                objectName: "pendingBox"
                visible: root.detail.pendingShown
                width: parent.width
                height: pendingColumn.height + 16
                radius: 8
                color: Qt.rgba(TasksLook.pendingColor.r, TasksLook.pendingColor.g, TasksLook.pendingColor.b, 0.1)
                Column {
                    id: pendingColumn
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 4
                    UiText {
                        width: parent.width
                        text: Texts.string("tasks.pendingCommand", Texts.language)
                        size: 10
                        weight: Font.DemiBold
                        color: TasksLook.pendingColor
                        horizontalAlignment: Text.AlignLeft
                    }
                    RichLine {
                        objectName: "pendingCommand"
                        width: parent.width
                        text: root.detail.pendingCommand
                        size: 10.5
                        family: Typography.monoFamily
                        color: Qt.rgba(1, 1, 1, 0.85)
                    }
                }
            }

            Column {
                objectName: "stepsSection"
                visible: root.detail.stepsShown
                width: parent.width
                spacing: 4
                UiText {
                    width: parent.width
                    text: Texts.string("tasks.steps", Texts.language)
                    size: 10
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.5)
                    horizontalAlignment: Text.AlignLeft
                }
                Repeater {
                    model: root.detail.steps
                    delegate: Row {
                        id: step
                        objectName: "stepRow"
                        required property string time
                        required property string text
                        width: parent ? parent.width : 0
                        spacing: 6
                        UiText {
                            id: stepTime
                            objectName: "stepTime"
                            topPadding: 1
                            text: step.time
                            size: 9
                            family: Typography.monoFamily
                            color: Qt.rgba(1, 1, 1, 0.35)
                        }
                        UiText {
                            objectName: "stepText"
                            width: step.width - stepTime.width - step.spacing
                            text: step.text
                            size: 10.5
                            color: Qt.rgba(1, 1, 1, 0.65)
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }

            Column {
                objectName: "resultSection"
                visible: root.detail.resultText.length > 0
                width: parent.width
                spacing: 4
                UiText {
                    width: parent.width
                    text: Texts.string("tasks.result", Texts.language)
                    size: 10
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.5)
                    horizontalAlignment: Text.AlignLeft
                }
                Rectangle {
                    objectName: "resultBox"
                    width: parent.width
                    height: blocks.height + 16
                    radius: 8
                    color: Qt.rgba(1, 1, 1, 0.06)
                    MarkdownBlocks {
                        id: blocks
                        objectName: "resultBlocks"
                        x: 8
                        y: 8
                        width: parent.width - 16
                        text: root.detail.resultText
                    }
                }
            }
        }
    }
}
