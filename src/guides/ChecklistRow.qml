import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// One quest of the checklist: its icon (a green check once done), title and body, and a chevron.
KitButton {
    id: root
    objectName: "checklistRow"

    required property ChecklistLook look
    required property string modelData
    readonly property string questId: root.modelData
    // Its place in the list: open quests first, then the done ones, each in catalogue order.
    readonly property int order: { root.revision; return root.look.orderOf(root.questId); }
    // Read so that every binding below follows the center and the hover.
    readonly property int revision: root.look.revision

    height: content.implicitHeight + 16
    help: root.look.rowText(root.questId, "action")
    onHoveringChanged: root.look.hoverQuest(root.questId, root.hovering)
    onClicked: root.look.open(root.questId)

    Rectangle {
        objectName: "checklistRowFill"
        anchors.fill: parent
        radius: 9
        color: { root.revision; return root.look.rowFill(root.questId); }
        Behavior on color { ColorAnimation { duration: 140; easing: root.look.easeOut } }
    }

    Row {
        id: content
        x: 9
        y: 8
        width: parent.width - 18
        spacing: 9

        Rectangle {
            objectName: "checklistRowIcon"
            width: 32
            height: 32
            radius: 9
            color: { root.revision; return root.look.rowIconFill(root.questId); }
            scale: { root.revision; return root.look.rowIconScale(root.questId); }
            Behavior on scale { NumberAnimation { duration: root.look.celebrateDuration; easing: root.look.celebrateSpring } }
            Symbol {
                anchors.centerIn: parent
                symbol: { root.revision; return root.look.rowSymbol(root.questId); }
                tint: { root.revision; return root.look.rowSymbolInk(root.questId); }
                pixelSize: { root.revision; return root.look.rowSymbolSize(root.questId); }
            }
        }

        Column {
            width: parent.width - 32 - 9 - 9 - chevron.width
            spacing: 2
            UiText {
                objectName: "checklistRowTitle"
                width: parent.width
                height: implicitHeight
                wrapMode: Text.Wrap
                text: { Texts.language; return root.look.rowText(root.questId, "title"); }
                size: 12
                weight: Font.Medium
                color: { root.revision; return root.look.rowTitleInk(root.questId); }
            }
            UiText {
                width: parent.width
                height: implicitHeight
                wrapMode: Text.Wrap
                text: { Texts.language; return root.look.rowText(root.questId, "body"); }
                size: 10.5
                color: { root.revision; return root.look.rowBodyInk(root.questId); }
            }
        }

        Symbol {
            id: chevron
            objectName: "checklistRowChevron"
            symbol: "chevron.right"
            y: 3
            pixelSize: 9.5
            tint: { root.revision; return root.look.rowChevron(root.questId); }
        }
    }
}
