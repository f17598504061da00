import QtQuick
import Vorlex.Platform.Quick
import Vorlex.MCP.Views

// One tool of a server: its tick box, its name with a mark when it changes data, its title
// and up to two lines of its description.
Item {
    id: root
    objectName: "toolRow"

    required property var modelData
    readonly property bool on: root.modelData.enabled
    readonly property bool mutating: root.modelData.mutating

    signal toggled(string tool, bool on)

    implicitHeight: Math.max(tick.height + 1, text.implicitHeight)

    KitButton {
        id: tick
        objectName: "toolTick"
        anchors.left: parent.left
        y: 1
        width: 12
        height: 12
        onClicked: root.toggled(root.modelData.name, !root.on)
        Symbol {
            anchors.centerIn: parent
            symbol: root.on ? "checkmark.square.fill" : "square"
            pixelSize: 11
            tint: !root.on ? "white" : root.mutating ? "orange" : MCPLook.accentBlue
            opacity: root.on ? 1 : 0.3
        }
    }
    Column {
        id: text
        anchors.left: tick.right
        anchors.leftMargin: 7
        anchors.right: parent.right
        spacing: 1
        Row {
            anchors.left: parent.left
            spacing: 5
            UiText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.modelData.name
                family: Typography.monoFamily
                size: 10.5
                color: Qt.rgba(1, 1, 1, root.on ? 0.85 : 0.5)
            }
            Rectangle {
                objectName: "mutatesBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.mutating
                width: mutates.implicitWidth + 8
                height: mutates.implicitHeight + 2
                radius: height / 2
                color: Qt.rgba(1, 0.647, 0, 0.15)
                UiText {
                    id: mutates
                    anchors.centerIn: parent
                    text: Texts.string("mcp.tools.mutates", Texts.language)
                    size: 8.5
                    weight: Font.Medium
                    color: Qt.rgba(1, 0.647, 0, 0.9)
                }
            }
        }
        UiText {
            width: parent.width
            visible: root.modelData.title.length > 0
            text: root.modelData.title
            size: 9.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.5)
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        UiText {
            width: parent.width
            visible: root.modelData.description.length > 0
            text: root.modelData.description
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.4)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
    }
}
