import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// One task in the grid: its state, title, creation time and what it is doing; a click opens
// its page. A running or waiting task offers stop, a finished one delete under the pointer, a
// done one its deliverable.
Item {
    id: root
    objectName: "taskCard"

    property TasksPageModel page
    required property string taskID
    required property int status
    required property string title
    required property string createdText
    required property string subtitle
    required property bool active
    required property bool done
    readonly property bool hovering: hover.hovered

    implicitHeight: 104

    HoverHandler { id: hover }

    DiagonalFill {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 12
        startColor: TasksLook.cardFillStart(root.status, root.hovering)
        endColor: TasksLook.cardFillEnd(root.status, root.hovering)
        Behavior on startColor { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Behavior on endColor { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: TasksLook.cardBorder(root.status, root.hovering)
        Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    KitButton {
        objectName: "cardOpen"
        anchors.fill: parent
        help: Texts.string("tasks.help.open", Texts.language)
        onClicked: root.page.openDetail(root.taskID)
    }

    Item {
        anchors.fill: parent
        anchors.margins: 10

        TaskStatusIcon {
            objectName: "cardStatusIcon"
            anchors.left: parent.left
            width: 16
            height: 16
            status: root.status
        }
        // Stop while it runs or waits, else delete under the pointer: one button, since a card
        // never shows both and each made item costs the page's opening frame.
        RowButton {
            objectName: root.active ? "cardStop" : "cardDelete"
            anchors.right: parent.right
            visible: root.active || root.hovering
            symbol: root.active ? "stop.circle.fill" : "trash"
            tint: root.active ? TasksLook.stopColor : TasksLook.deleteColor
            help: root.active ? Texts.string("tasks.help.stop", Texts.language) : Texts.string("tasks.help.delete", Texts.language)
            onClicked: root.active ? root.page.cancelTask(root.taskID) : root.page.deleteTask(root.taskID)
        }
        UiText {
            objectName: "cardTitle"
            widthGiven: true
            y: 16 + 8
            width: parent.width
            // At most three lines, fewer where the footer needs the room.
            height: Math.max(0, Math.min(implicitHeight, footer.y - 8 - y))
            text: root.title
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.92)
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        Column {
            id: footer
            anchors.left: parent.left
            anchors.right: inspect.visible ? inspect.left : parent.right
            anchors.rightMargin: inspect.visible ? 6 : 0
            anchors.bottom: parent.bottom
            spacing: 2

            UiText {
                objectName: "cardCreated"
                widthGiven: true
                width: parent.width
                text: root.createdText
                size: 9.5
                color: Qt.rgba(1, 1, 1, 0.4)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            UiText {
                objectName: "cardSubtitle"
                widthGiven: true
                width: parent.width
                text: root.subtitle
                size: 10
                color: TasksLook.statusTint(root.status, 0.95)
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
            }
        }
        // Made for a done card only.
        Loader {
            id: inspect
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: root.done
            visible: active
            sourceComponent: InspectButton { objectName: "cardInspect" }
        }
        Connections {
            target: inspect.item
            function onClicked(): void { root.page.openDeliverable(root.taskID); }
        }
    }
}
