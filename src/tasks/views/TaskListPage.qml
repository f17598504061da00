import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// The tasks page's list: the input card that starts a task, then the cards two a row (newest
// top leading), or the empty state.
Item {
    id: root

    required property TasksPageModel page
    readonly property bool canStart: root.page.canStart

    function focusField(): void { field.forceActiveFocus(); }

    Column {
        id: input
        width: parent.width
        topPadding: 10
        bottomPadding: 9
        leftPadding: 12
        rightPadding: 12

        Rectangle {
            objectName: "inputCard"
            width: parent.width - 24
            height: fieldRow.height + 18
            radius: 13
            color: TasksLook.inputFill(root.canStart)
            border.width: 1
            border.color: TasksLook.inputBorder(root.canStart)
            Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
            Behavior on border.color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }

            Row {
                id: fieldRow
                x: 11
                y: 9
                width: parent.width - 22
                spacing: 9

                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    Glyph {
                        objectName: "inputIcon"
                        anchors.centerIn: parent
                        symbol: "checkmark.circle"
                        pixelSize: 13
                        colour: TasksLook.inputIconColor(root.canStart)
                        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                    }
                }
                // The field at its half size: drawn at twice the size, scaled down (see Typography).
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 16 - 20 - 18
                    height: field.height * field.scale
                    TextField {
                        id: field
                        objectName: "taskField"
                        width: parent.width / scale
                        scale: Typography.scaling(12.5)
                        transformOrigin: Item.TopLeft
                        padding: 0
                        text: root.page.draft
                        onTextEdited: root.page.draft = text
                        onAccepted: root.page.startTask()
                        placeholderText: Texts.string("tasks.placeholder", Texts.language)
                        placeholderTextColor: Qt.rgba(1, 1, 1, 0.4)
                        color: "white"
                        selectionColor: Qt.rgba(TasksLook.tasksAccent.r, TasksLook.tasksAccent.g, TasksLook.tasksAccent.b, 0.45)
                        selectedTextColor: "white"
                        font.family: Typography.family
                        font.pixelSize: Typography.pixelSize(12.5)
                        background: Item {}
                    }
                }
                KitButton {
                    id: start
                    objectName: "startTask"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    enabled: root.canStart
                    help: Texts.string("tasks.start", Texts.language)
                    onClicked: root.page.startTask()
                    Glyph {
                        objectName: "startSymbol"
                        anchors.centerIn: parent
                        symbol: "arrow.up.circle.fill"
                        pixelSize: 20
                        colour: TasksLook.startColor(root.canStart)
                        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                    }
                }
            }
        }
        UiText {
            objectName: "intro"
            x: 15
            width: parent.width - 30
            topPadding: 6
            text: Texts.string("tasks.intro", Texts.language)
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.32)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    GridView {
        id: grid
        objectName: "taskGrid"
        anchors.top: input.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        // The cells carry the 8 between the columns on their trailing side.
        anchors.rightMargin: 2
        visible: !root.page.empty
        clip: true
        bottomMargin: 8
        cellWidth: Math.floor(width / 2)
        cellHeight: 104 + 8
        boundsBehavior: Flickable.StopAtBounds
        model: root.page
        ScrollBar.vertical: KitScrollBar { objectName: "taskGridScroller" }

        delegate: Item {
            id: cell
            required property string taskID
            required property int status
            required property string title
            required property string createdText
            required property string subtitle
            required property bool active
            required property bool done

            width: (GridView.view as GridView).cellWidth
            height: (GridView.view as GridView).cellHeight

            TaskCard {
                anchors.left: parent.left
                anchors.top: parent.top
                width: parent.width - 8
                height: 104
                page: cell.GridView.view.model
                taskID: cell.taskID
                status: cell.status
                title: cell.title
                createdText: cell.createdText
                subtitle: cell.subtitle
                active: cell.active
                done: cell.done
            }
        }
    }

    Column {
        objectName: "emptyState"
        anchors.top: input.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: root.page.empty
        leftPadding: 26
        rightPadding: 26
        bottomPadding: 14

        Item {
            width: parent.width - 52
            height: parent.height - 14
            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: 9

                Rectangle {
                    objectName: "emptyDisc"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 46
                    height: 46
                    radius: 23
                    color: Qt.rgba(TasksLook.tasksAccent.r, TasksLook.tasksAccent.g, TasksLook.tasksAccent.b, 0.12)
                    Glyph {
                        anchors.centerIn: parent
                        symbol: "checklist"
                        pixelSize: 20
                        colour: Qt.rgba(TasksLook.tasksAccent.r, TasksLook.tasksAccent.g, TasksLook.tasksAccent.b, 0.85)
                    }
                }
                UiText {
                    objectName: "emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    text: Texts.string("tasks.empty.title", Texts.language)
                    size: 12
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.75)
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "emptyBody"
                    width: parent.width
                    text: Texts.string("tasks.empty.body", Texts.language)
                    size: 10
                    color: Qt.rgba(1, 1, 1, 0.4)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.25
                }
            }
        }
    }
}
