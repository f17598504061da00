import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// One reminder of the panel, drawn by its section's kind: the completion mark, the title and
// the detail line, and under the pointer the snooze (overdue only) and delete buttons.
Rectangle {
    id: root
    objectName: "reminderRow"

    required property RemindersPageModel page
    required property string reminderID
    required property int kind
    required property string title
    required property string markHelp
    required property string dueText
    required property string relativeText
    required property var chips
    required property bool offersSnooze
    required property string deleteHelp
    readonly property bool completed: root.kind === 2
    readonly property bool hovering: hoverArea.hovered
    // The buttons are made when the pointer first comes over the row: a click needs it there,
    // and a panel opens with many rows that it never visits.
    property bool visited: false
    onHoveringChanged: if (root.hovering) root.visited = true

    implicitHeight: Math.max(19, column.implicitHeight) + 16
    radius: 11
    color: RemindersLook.rowFill(root.kind, root.hovering)
    border.width: 1
    border.color: RemindersLook.rowBorder(root.kind, root.hovering)
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }

    // A handler, not an area: it follows the pointer over the row's buttons too.
    HoverHandler { id: hoverArea }

    Rectangle {
        objectName: "overdueBar"
        visible: root.kind === 0
        x: 1.5
        y: 7
        width: 2.5
        height: parent.height - 14
        radius: width / 2
        color: RemindersLook.reminderOverdueTint
    }

    Item {
        id: mark
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 19
        height: 19

        Symbol {
            objectName: "doneMark"
            visible: root.completed
            anchors.centerIn: parent
            symbol: "checkmark.circle.fill"
            pixelSize: 15
            tint: RemindersLook.reminderDoneTint
            opacity: 0.5
        }
        Item {
            visible: !root.completed
            anchors.fill: parent
            Rectangle {
                anchors.centerIn: parent
                width: 15
                height: 15
                radius: 7.5
                color: "transparent"
                border.width: 1.5
                border.color: RemindersLook.markRing(root.kind, root.hovering)
                Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
            }
            Symbol {
                objectName: "markCheck"
                anchors.centerIn: parent
                symbol: "checkmark"
                pixelSize: 8
                tint: RemindersLook.markColor(root.kind)
                opacity: root.hovering ? 1 : 0
                Behavior on opacity { HoverFade {} }
            }
            Loader {
                id: completeHost
                anchors.fill: parent
                active: root.visited
                onLoaded: {
                    const button = completeHost.item as KitButton;
                    button.help = Qt.binding(() => root.markHelp);
                    button.clicked.connect(() => root.page.completeReminder(root.reminderID));
                }
                // The loader keeps the source for its making at the first visit.
                Component.onCompleted: setSource("qrc:/qt/qml/Vorlex/Platform/Quick/KitButton.qml", { objectName: "completeButton" })
            }
        }
    }

    Column {
        id: column
        anchors.left: mark.right
        anchors.leftMargin: 9
        anchors.right: buttons.left
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2.5

        UiText {
            objectName: "rowTitle"
            width: parent.width
            height: implicitHeight
            text: root.title
            size: 12
            weight: Font.Medium
            color: RemindersLook.titleColor(root.kind)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            Rectangle {
                objectName: "strike"
                visible: root.completed
                y: Math.round(parent.height / 2)
                width: Math.min(parent.width, parent.implicitWidth)
                height: 1
                color: RemindersLook.white(0.3)
            }
        }
        // Texts keep to one line each; what does not fit is cut at the row's end.
        Item {
            width: parent.width
            height: detail.implicitHeight
            clip: true
            Row {
                id: detail
                objectName: "detailLine"
                spacing: 5
                UiText {
                    objectName: "dueText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    height: implicitHeight
                    text: root.dueText
                    size: 9.5
                    weight: Font.Medium
                    color: RemindersLook.dueColor(root.kind)
                }
                UiText {
                    objectName: "relativeText"
                    visible: root.relativeText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    height: implicitHeight
                    text: root.relativeText
                    size: 9.5
                    color: RemindersLook.white(0.33)
                }
                Repeater {
                    model: root.chips
                    MetaChip {
                        required property var modelData
                        objectName: "chip"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: modelData.symbol
                        text: modelData.text
                    }
                }
            }
        }
    }

    Row {
        id: buttons
        objectName: "hoverButtons"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        opacity: root.hovering ? 1 : 0
        enabled: root.hovering
        Behavior on opacity { HoverFade {} }

        Loader {
            id: buttonsHost
            active: root.visited
            onLoaded: {
                const row = buttonsHost.item as RowButtons;
                row.deleteHelp = Qt.binding(() => root.deleteHelp);
            }
            Component.onCompleted: setSource("RowButtons.qml", {
                page: root.page, reminderID: root.reminderID, offersSnooze: root.offersSnooze
            })
        }
        // Its place is kept before the buttons are made.
        Item {
            visible: !root.visited
            width: root.offersSnooze ? 35 : 16
            height: 16
        }
    }
}
