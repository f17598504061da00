import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views
import Vorlex.MCP.Views

// The card after a first connect: how many tools are on and off, the ones left off, and the
// two answers. It reports its height, which the island sizes itself by.
Item {
    id: root
    objectName: "mcpConnectedCard"

    required property MCPConnectedCard card

    implicitHeight: column.implicitHeight + 8 + 14
    onImplicitHeightChanged: root.card.reportContentHeight(root.implicitHeight)
    Component.onCompleted: root.card.reportContentHeight(root.implicitHeight)
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true

    Column {
        id: column
        x: 18
        y: 8
        width: root.width - 36
        spacing: 10

        Row {
            anchors.left: parent.left
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "checkmark.circle.fill"
                pixelSize: 15
                tint: MCPLook.connectedGreen
            }
            UiText {
                objectName: "promptTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - 23)
                text: root.card.title
                size: 13.5
                weight: Font.DemiBold
                elide: Text.ElideRight
            }
        }
        UiText {
            objectName: "promptBody"
            width: parent.width
            text: root.card.body
            size: 11.5
            color: Qt.rgba(1, 1, 1, 0.7)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Rectangle {
            objectName: "closedTools"
            width: parent.width
            height: closed.implicitHeight + 18
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.4)
            border.width: 1
            border.color: MCPLook.closedListBorder
            UiText {
                id: closed
                objectName: "closedList"
                x: 9
                y: 9
                width: parent.width - 18
                text: root.card.closedList
                family: Typography.monoFamily
                size: 10.5
                color: MCPLook.closedListColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
        Row {
            width: parent.width
            spacing: 10
            DecisionButton {
                objectName: "enableAll"
                width: (parent.width - 10) / 2
                title: Texts.string("mcp.prompt.enableAll", Texts.language)
                symbol: "checkmark"
                tint: MCPLook.connectedGreen
                titleSize: 12
                titleFit: 0.85
                onClicked: root.card.enableAll()
            }
            DecisionButton {
                objectName: "keepReadOnly"
                width: (parent.width - 10) / 2
                title: Texts.string("mcp.prompt.keepReadOnly", Texts.language)
                symbol: "book"
                tint: MCPLook.slate
                titleSize: 12
                titleFit: 0.85
                onClicked: root.card.keepReadOnly()
            }
        }
        UiText {
            objectName: "promptLater"
            width: parent.width
            text: Texts.string("mcp.prompt.later", Texts.language)
            size: 10
            color: Qt.rgba(1, 1, 1, 0.4)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
